/*
 * Builds the two diagram palettes and picks a text colour that stays readable on a given fill.
 * Each theme getter hands out a reference to one constant object, filled on the first call and
 * shared by all callers afterwards. The text choice turns hex colours into luminances and compares
 * their contrast ratios, so it has nothing to compare when a palette entry is written as a name,
 * rgba() or hsl().
 */
#include "libs/mermaid/theme.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace scrivlet::mermaid {

namespace {

Theme make_dark()
{
    Theme t;
    t.font_family = "'trebuchet ms', verdana, arial, \"DejaVu Sans\", \"Liberation Sans\", sans-serif, "
                    "\"Noto Color Emoji\", \"Apple Color Emoji\", \"Segoe UI Emoji\"";
    t.font_size = 16;
    t.text_color = "#ccc";
    t.background = "#333333";
    t.node_fill = "#1f2020";
    t.node_stroke = "#81B1DB";
    // Not a hex colour, so luminance() gives nothing for it, and readable_text_on() with this fill
    // keeps the preferred text.
    t.cluster_fill = "hsl(180, 1.59%, 28.04%)";
    t.cluster_stroke = "rgba(255, 255, 255, 0.25)";
    t.line_color = "lightgrey";
    t.edge_label_background = "#585858";
    t.note_fill = "#474949";
    t.note_stroke = "#81B1DB";
    t.note_text = "#ccc";
    t.activation_fill = "#474949";
    t.block_stroke = "#81B1DB";
    t.block_label_fill = "#1f2020";
    t.header_fill = "#2b2c2c";
    t.row_fill_alt = "#272828";
    t.grid_color = "#5a5a5a";
    t.task_fill = "#81B1DB";
    t.task_stroke = "#a1c4e6";
    t.task_done_fill = "#9a9a9a";
    t.task_active_fill = "#bcd6ee";
    t.task_crit_fill = "#e07b7b";
    t.task_text = "#1f2020";
    // White at 6% and 2% opacity, so the sections tint whatever is drawn beneath them.
    t.section_fills = {"rgba(255, 255, 255, 0.06)", "rgba(255, 255, 255, 0.02)"};
    t.series = {"#0b5394", "#6b8e23", "#a64d79", "#bf9000", "#45818e", "#b45f06", "#674ea7", "#38761d", "#990000",
        "#3d85c6", "#7f6000", "#c27ba0"};
    return t;
}

Theme make_light()
{
    Theme t;
    t.font_family = "Inter, ui-sans-serif, system-ui, -apple-system, \"Segoe UI\", \"DejaVu Sans\", "
                    "\"Liberation Sans\", sans-serif, \"Noto Color Emoji\", \"Apple Color Emoji\", \"Segoe UI Emoji\"";
    t.font_size = 14;
    t.text_color = "#0F172A";
    t.background = "#FFFFFF";
    t.node_fill = "#F8FAFC";
    t.node_stroke = "#64748B";
    t.cluster_fill = "#F1F5F9";
    t.cluster_stroke = "#CBD5E1";
    t.line_color = "#475569";
    t.edge_label_background = "#F1F5F9";
    t.note_fill = "#FEF9C3";
    t.note_stroke = "#CA8A04";
    t.note_text = "#0F172A";
    t.activation_fill = "#E2E8F0";
    t.block_stroke = "#94A3B8";
    t.block_label_fill = "#E2E8F0";
    t.header_fill = "#E2E8F0";
    t.row_fill_alt = "#F1F5F9";
    t.grid_color = "#E2E8F0";
    t.task_fill = "#3B82F6";
    t.task_stroke = "#1D4ED8";
    t.task_done_fill = "#94A3B8";
    t.task_active_fill = "#93C5FD";
    t.task_crit_fill = "#EF4444";
    t.task_text = "#FFFFFF";
    t.section_fills = {"#F1F5F9", "#FFFFFF"};
    t.series = {"#3B82F6", "#10B981", "#F59E0B", "#EF4444", "#8B5CF6", "#06B6D4", "#EC4899", "#84CC16", "#F97316",
        "#6366F1", "#14B8A6", "#A855F7"};
    return t;
}

// The relative luminance of an sRGB colour, as the contrast ratio of the
// web's accessibility guidelines defines it.
std::optional<double> luminance(std::string_view colour)
{
    // Names, functional notations and hex with alpha ("#rrggbbaa", nine characters) end here.
    if (!colour.starts_with('#') || (colour.size() != 4 && colour.size() != 7))
        return std::nullopt;
    const std::size_t digits = colour.size() == 4 ? 1 : 2;
    double channels[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const char* first = colour.data() + 1 + i * digits;
        unsigned value = 0;
        // from_chars stops at the first character that is no hex digit, so "1g" parses as 1
        // without an error; only the comparison of end rejects it.
        const auto [end, error] = std::from_chars(first, first + digits, value, 16);
        if (error != std::errc() || end != first + digits)
            return std::nullopt;
        // "#rgb" stands for "#rrggbb".
        const double c = (digits == 1 ? value * 17 : value) / 255.0;
        // Undoes the sRGB transfer curve. For "#ccc" each digit 12 becomes 204, then 0.8, and
        // about 0.604 here.
        channels[i] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return 0.2126 * channels[0] + 0.7152 * channels[1] + 0.0722 * channels[2];
}

// The larger value goes on top, so the argument order does not matter. The result runs from 1 for
// equal luminances to 1.05 / 0.05 = 21 for white and black; the 0.05 also keeps the divisor above
// zero.
double contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace

// The result refers to one of the two arguments, so it lives only as long as that string does.
const std::string& readable_text_on(std::string_view fill, const std::string& preferred, const std::string& alternative)
{
    constexpr double large_text_contrast = 3;
    const auto background = luminance(fill);
    const auto first = luminance(preferred);
    const auto second = luminance(alternative);
    // The three tests for a missing luminance must come before the dereferences.
    if (!background || !first || !second || contrast(*background, *first) >= large_text_contrast)
        return preferred;
    // A tie keeps the preferred colour. On "#93C5FD" white reaches about 1.8 and "#0F172A" about
    // 9.9, so a preferred white gives way.
    return contrast(*background, *second) > contrast(*background, *first) ? alternative : preferred;
}

const Theme& dark_theme()
{
    static const Theme theme = make_dark();
    return theme;
}

const Theme& light_theme()
{
    static const Theme theme = make_light();
    return theme;
}

} // namespace scrivlet::mermaid
