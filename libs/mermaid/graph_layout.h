#pragma once

#include "libs/mermaid/scene.h"

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::mermaid {

enum class RankDirection { TopBottom, BottomTop, LeftRight, RightLeft };

enum class NodeOutline { Box, Ellipse, Diamond };

// A graph to lay out in ranks. Sizes are in pixels; the layout only sees
// sizes and indices, never the diagram's own text.
struct LayoutGraph {
    struct Node {
        double width = 0;
        double height = 0;
        NodeOutline outline = NodeOutline::Box;
        int cluster = -1;
    };
    struct Edge {
        int from = 0;
        int to = 0;
        double label_width = 0; // 0: no label
        double label_height = 0;
        bool constraint = true;
        int min_length = 1;
        // Clip the edge at a cluster's frame instead of at the node (the
        // node must lie inside that cluster).
        int tail_cluster = -1;
        int head_cluster = -1;
    };
    struct Cluster {
        int parent = -1;
        double label_width = 0;
        double label_height = 0;
    };

    RankDirection direction = RankDirection::TopBottom;
    double node_spacing = 50;
    double rank_spacing = 50;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::vector<Cluster> clusters;
};

struct GraphPlacement {
    double width = 0;
    double height = 0;
    std::vector<Point> node_centers;
    // Per edge: a cubic Bézier chain (start point, then three points per
    // segment), from the `from` node's border to the `to` node's border.
    std::vector<std::vector<Point>> edge_curves;
    std::vector<std::optional<Point>> label_centers;
    std::vector<Box> cluster_boxes;
};

// Lays the graph out with the layered algorithm; coordinates have their
// origin at the top left. Calls are serialised behind one process-wide lock
// because the layout library keeps global state.
tl::expected<GraphPlacement, std::string> layout_graph(const LayoutGraph& graph);

// Path data for an edge curve from layout_graph.
std::string curve_path(const std::vector<Point>& curve);

} // namespace scrivlet::mermaid
