/*
 * Carries a class diagram from its parser to its layout. The parser fills a ClassDiagram from
 * source lines or gives a ParseError, and the layout turns it into a Scene or an error text.
 * Relations refer to classes by position, so the class list must keep its order once relations
 * exist.
 */
#pragma once

#include "libs/mermaid/graph_layout.h"
#include "libs/mermaid/scene.h"
#include "libs/mermaid/source_lines.h"
#include "libs/mermaid/theme.h"

#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::mermaid {

struct ClassNode {
    std::string id;
    std::string label; // the name with generics shown as <T>
    std::vector<std::string> annotations;
    std::vector<std::string> attributes;
    std::vector<std::string> methods;
};

enum class RelationEnd { None, Inheritance, Composition, Aggregation, Arrow };

struct ClassRelation {
    // `from` and `to` are indices into ClassDiagram::classes.
    int from = 0;
    int to = 0;
    RelationEnd from_end = RelationEnd::None;
    RelationEnd to_end = RelationEnd::None;
    bool dashed = false;
    // An empty cardinality draws no text at that end.
    std::string from_cardinality;
    std::string to_cardinality;
    std::string label;
};

struct ClassDiagram {
    RankDirection direction = RankDirection::TopBottom;
    std::vector<ClassNode> classes;
    std::vector<ClassRelation> relations;
};

tl::expected<ClassDiagram, ParseError> parse_class_diagram(const std::vector<SourceLine>& lines);

tl::expected<Scene, std::string> layout_class_diagram(const ClassDiagram& diagram, const Theme& theme);

} // namespace scrivlet::mermaid
