#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::mermaid {

// Colours and type of one diagram theme. The root values (font list, size,
// text fill, background) are what callers rely on; the rest is palette.
struct Theme {
    std::string font_family;
    double font_size = 16;
    std::string text_color;
    std::string background;

    std::string node_fill;
    std::string node_stroke;
    std::string cluster_fill;
    std::string cluster_stroke;
    std::string line_color;
    std::string edge_label_background;
    std::string note_fill;
    std::string note_stroke;
    std::string note_text;
    std::string activation_fill;
    std::string block_stroke; // loop/alt frames of sequence diagrams
    std::string block_label_fill;
    std::string header_fill; // class and entity title rows
    std::string row_fill_alt; // alternating attribute rows
    std::string grid_color;
    std::string task_fill;
    std::string task_stroke;
    std::string task_done_fill;
    std::string task_active_fill;
    std::string task_crit_fill;
    std::string task_text;
    std::vector<std::string> section_fills;
    std::vector<std::string> series; // pie slices
};

const Theme& dark_theme();
const Theme& light_theme();

// The text colour to write on a fill: `preferred` while it stands out from
// the fill at the contrast ratio readers need for large text (3:1), else
// whichever of the two stands out more. Colours are "#rgb" or "#rrggbb";
// any other fill keeps `preferred`.
const std::string& readable_text_on(
    std::string_view fill, const std::string& preferred, const std::string& alternative);

} // namespace scrivlet::mermaid
