#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scrivlet::html {

// Hue (a fraction of a full turn), saturation, lightness and alpha, 0 to 1.
struct HslaColor {
    float h = 0.0F;
    float s = 0.0F;
    float l = 0.0F;
    float a = 1.0F;

    bool operator==(const HslaColor&) const = default;
};

HslaColor hsla_from_rgb(int red, int green, int blue);

// The theme colours the HTML preview reads.
struct HtmlTheme {
    HslaColor text;
    HslaColor background;
    HslaColor primary;
    HslaColor border;
    HslaColor muted_surface;
    HslaColor muted_text;
    bool dark = false;
};

enum class TextAlign { Left, Center, Right };

// Four lengths in px: top, right, bottom, left.
using BoxLengths = std::array<float, 4>;

// The style record of one element of the HTML preview.
struct InlineStyle {
    std::optional<std::string> list_marker;
    std::optional<float> font_size;
    std::optional<float> width;
    std::optional<float> max_width;
    BoxLengths margin{};
    BoxLengths padding{};
    std::optional<HslaColor> color;
    std::optional<HslaColor> background;
    std::optional<HslaColor> border;
    std::optional<HslaColor> border_left;
    std::optional<HslaColor> border_bottom;
    float border_radius = 0.0F;
    bool underline = false;
    bool line_through = false;
    bool monospace = false;
    bool margin_auto = false;
    bool hidden = false;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<TextAlign> text_align;
};

// Lengths beyond this many pixels either way are clamped, so that a
// document cannot ask for a box the size of a galaxy.
inline constexpr float max_css_length = 10000.0F;

// px, rem (16 px), em (`base`) or a bare number; none for %, url() and junk.
std::optional<float> parse_css_length(std::string_view text, float base);

// #rgb, #rrggbb, rgb(r, g, b) and 19 names.
std::optional<HslaColor> parse_css_color(std::string_view text);

// The margin/padding shorthand with one to four lengths.
void parse_css_box(std::string_view text, float base, BoxLengths& box);

HslaColor border_colour_of(std::string_view value, const HtmlTheme& theme);

// Applies one declaration; unknown properties change nothing.
void parse_inline_style(
    InlineStyle& style, std::string_view property, std::string_view value, const HtmlTheme& theme, float base_size);

// The font size a rule's declarations give ("font-size" or the "font"
// shorthand), the first that parses.
std::optional<float> scan_css_font_declarations(
    const std::vector<std::pair<std::string, std::string>>& declarations, float base);

// The pieces of `text` between runs of ASCII white space.
std::vector<std::string_view> split_white_space(std::string_view text);

// A style attribute split into trimmed (property, value) pairs.
std::vector<std::pair<std::string, std::string>> split_style_attribute(std::string_view text);

} // namespace scrivlet::html
