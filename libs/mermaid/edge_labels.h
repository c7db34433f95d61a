#pragma once

#include "libs/mermaid/graph_layout.h"
#include "libs/mermaid/scene.h"
#include "libs/mermaid/theme.h"

#include <optional>
#include <string>
#include <vector>

namespace scrivlet::mermaid {

// The display lines of an edge label; none for an empty label.
std::vector<std::string> edge_label_lines(std::string_view label);

// Reserves room in the layout for an edge's label (nothing when it has no
// lines).
void reserve_edge_label(LayoutGraph::Edge& edge, const std::vector<std::string>& lines, double font_size);

// Draws an edge's label on its background where the layout put it, and
// records its box.
void draw_edge_label(
    Scene& scene, const std::optional<Point>& center, const std::vector<std::string>& lines, const Theme& theme);

// Draws a frame's title on a plate of the frame's fill. Drawn after the
// edges, so that an edge into the frame passes under the title instead of
// through its text.
void draw_frame_title(
    Scene& scene, Point center, const std::vector<std::string>& lines, const std::string& fill, const Theme& theme);

// Reads "TB", "TD", "BT", "LR" or "RL".
std::optional<RankDirection> parse_rank_direction(std::string_view word);

} // namespace scrivlet::mermaid
