/*
 * Holds the entity relationship model that the parser fills and the layout only reads, with
 * relationships pointing at entities by their position in the vector.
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

struct ErAttribute {
    std::string type;
    std::string name;
    std::string keys; // "PK", "FK", "UK", comma-separated
    std::string comment;
};

struct ErEntity {
    std::string id;
    std::string label;
    std::vector<ErAttribute> attributes;
};

enum class Cardinality { ZeroOrOne, ExactlyOne, ZeroOrMore, OneOrMore };

struct ErRelationship {
    // Index into ErDiagram::entities, so the order of entities must not change once relationships
    // exist.
    int from = 0;
    int to = 0;
    Cardinality from_cardinality = Cardinality::ExactlyOne;
    Cardinality to_cardinality = Cardinality::ExactlyOne;
    // True for "--", drawn solid; false for "..", drawn dashed.
    bool identifying = true;
    std::string label;
};

struct ErDiagram {
    RankDirection direction = RankDirection::TopBottom;
    std::vector<ErEntity> entities;
    std::vector<ErRelationship> relationships;
};

tl::expected<ErDiagram, ParseError> parse_er_diagram(const std::vector<SourceLine>& lines);

tl::expected<Scene, std::string> layout_er_diagram(const ErDiagram& diagram, const Theme& theme);

} // namespace scrivlet::mermaid
