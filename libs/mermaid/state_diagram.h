/*
 * Carries a state diagram from parsing to drawing: parse_state_diagram returns it and
 * layout_state_diagram turns it into a Scene. Parents and transition ends are indices into states,
 * so removing or reordering states means renumbering them.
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

enum class StateKind { Normal, Start, End, Choice, Fork, Join, Note };

struct StateNode {
    std::string id;
    std::string label;
    std::vector<std::string> descriptions;
    StateKind kind = StateKind::Normal;
    // -1 means the state lies at the top level.
    int parent = -1; // the composite state that holds it
    bool composite = false;
};

struct StateTransition {
    int from = 0;
    int to = 0;
    std::string label;
    bool note_link = false; // dashed line from a note to its state
};

struct StateDiagram {
    RankDirection direction = RankDirection::TopBottom;
    std::vector<StateNode> states;
    std::vector<StateTransition> transitions;
};

tl::expected<StateDiagram, ParseError> parse_state_diagram(const std::vector<SourceLine>& lines);

// Fails with a plain message, as the diagram keeps no source positions.
tl::expected<Scene, std::string> layout_state_diagram(const StateDiagram& diagram, const Theme& theme);

} // namespace scrivlet::mermaid
