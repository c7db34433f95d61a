#pragma once

// The measures of a table, in one place for every engine that draws one: the
// Markdown preview, the HTML preview, the HTML export and the PDF typesetter.
// Each engine takes its values from here, so a change to how tables look is
// made once and shows on screen, in exported HTML and in print alike.
namespace scrivlet::table_metrics {

// On screen, in pixels.
// A cell's padding above and below its text, and at its sides. The Markdown
// preview's text layout pads all four sides alike, by the vertical padding.
inline constexpr int cell_padding_vertical = 6;
inline constexpr int cell_padding_horizontal = 12;
// The rule around every cell.
inline constexpr int border_width = 1;
// The header row's text weight (600: semi-bold).
inline constexpr int header_weight = 600;

// In print, in ems of the body text.
inline constexpr double print_cell_padding_vertical_em = 0.55;
inline constexpr double print_cell_padding_horizontal_em = 0.85;
// The space above a table, which the layout would otherwise drop.
inline constexpr double print_margin_above_em = 0.8;

} // namespace scrivlet::table_metrics
