/*
 * Describes a flowchart between parsing and layout. Nodes, edges and subgraphs live in flat
 * vectors and refer to each other by index, with -1 for no subgraph, so elements must keep their
 * positions once they are referred to.
 */
#pragma once

#include "libs/mermaid/graph_layout.h"
#include "libs/mermaid/scene.h"
#include "libs/mermaid/source_lines.h"
#include "libs/mermaid/style_rules.h"
#include "libs/mermaid/theme.h"

#include <map>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::mermaid {

enum class NodeShape {
    Rect,
    Round,
    Stadium,
    Subroutine,
    Cylinder,
    Circle,
    DoubleCircle,
    Asymmetric,
    Rhombus,
    Hexagon,
    Parallelogram,
    ParallelogramAlt,
    Trapezoid,
    TrapezoidAlt,
};

enum class LineKind { Solid, Dotted, Thick, Invisible };

enum class EdgeEnd { None, Arrow, Circle, Cross };

struct FlowNode {
    std::string id;
    std::string label;
    NodeShape shape = NodeShape::Rect;
    std::vector<std::string> classes;
    StyleRules style;
    // The innermost subgraph only; outer ones are reached through Subgraph::parent.
    int subgraph = -1;
};

struct FlowEdge {
    int from = 0;
    int to = 0;
    LineKind line = LineKind::Solid;
    EdgeEnd start = EdgeEnd::None;
    EdgeEnd end = EdgeEnd::Arrow;
    std::string label;
    // Least number of ranks the edge spans; the layout adds one when an end is a frame.
    int length = 1;
    // When set, the layout picks a node inside the subgraph and does not use from; to_subgraph
    // replaces to in the same way.
    int from_subgraph = -1; // the edge leaves or enters a subgraph's frame
    int to_subgraph = -1;
    StyleRules style;
};

struct Subgraph {
    std::string id;
    std::string title;
    // Following parents must end at -1, since the layout walks this chain until it does.
    int parent = -1;
};

struct Flowchart {
    RankDirection direction = RankDirection::TopBottom;
    std::vector<FlowNode> nodes;
    std::vector<FlowEdge> edges;
    std::vector<Subgraph> subgraphs;
    std::map<std::string, StyleRules> class_defs;
};

tl::expected<Flowchart, ParseError> parse_flowchart(const std::vector<SourceLine>& lines);

tl::expected<Scene, std::string> layout_flowchart(const Flowchart& chart, const Theme& theme);

} // namespace scrivlet::mermaid
