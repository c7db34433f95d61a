/*
 * Reads the part of CSS that the preview honours in a style attribute and stores it in an
 * InlineStyle. split_style_attribute cuts the attribute into property and value pairs of the kind
 * parse_inline_style takes one at a time, with the length, colour and box parsers beneath it.
 * Nothing is kept between calls except in the InlineStyle itself, which each pair may change, so
 * the order in which pairs are applied matters. Unknown properties change nothing.
 */
#include "src/markup/html/css_style.h"

#include "src/markup/html/html_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace scrivlet::html {
namespace {

constexpr float rem_size = 16.0F;

// The number must fill the whole text, blanks around it aside, so "12abc" is refused. from_chars
// also accepts "inf" and "nan", which the finite test turns away.
std::optional<float> parse_number(std::string_view text)
{
    text = trim_ascii(text);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    float value = 0.0F;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Takes digits after an optional "+": a minus, a fraction or a value beyond 32 bits gives none.
// Unlike parse_number, it does not trim.
std::optional<std::uint32_t> parse_whole_number(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Lower case is enough, because parse_css_color has lowered the text before it gets here.
std::optional<int> hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return std::nullopt;
}

std::optional<HslaColor> parse_hex_color(std::string_view digits)
{
    if (digits.size() != 3 && digits.size() != 6)
        return std::nullopt;
    std::array<int, 6> values{};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const auto value = hex_digit(digits[i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    // A short digit stands for itself written twice, and 17 is 16 + 1: "f80" gives 15 * 17 = 255,
    // 8 * 17 = 136 and 0.
    if (digits.size() == 3)
        return hsla_from_rgb(values[0] * 17, values[1] * 17, values[2] * 17);
    return hsla_from_rgb(values[0] * 16 + values[1], values[2] * 16 + values[3], values[4] * 16 + values[5]);
}

std::optional<HslaColor> parse_rgb_function(std::string_view inner)
{
    std::vector<int> components;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = inner.find(',', start);
        const auto piece =
            trim_ascii(inner.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        const auto value = parse_whole_number(piece);
        // Stopping at a bad piece can leave the list short: "255, 0, 300" ends with two components
        // and gives no colour.
        if (!value || *value > 255)
            break;
        components.push_back(static_cast<int>(*value));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (components.size() != 3)
        return std::nullopt;
    return hsla_from_rgb(components[0], components[1], components[2]);
}

struct NamedColor {
    std::string_view name;
    std::uint32_t rgb;
};

constexpr std::array<NamedColor, 19> named_colors = {{
    {"black", 0x000000},
    {"white", 0xffffff},
    {"red", 0xff0000},
    {"green", 0x008000},
    {"blue", 0x0000ff},
    {"yellow", 0xffff00},
    {"purple", 0x800080},
    {"magenta", 0xff00ff},
    {"lime", 0x00ff00},
    {"navy", 0x000080},
    {"teal", 0x008080},
    {"gold", 0xffd700},
    {"pink", 0xffc0cb},
    {"brown", 0xa52a2a},
    {"orange", 0xffa500},
    {"silver", 0xc0c0c0},
    {"cyan", 0x00ffff},
    {"gray", 0x808080},
    {"grey", 0x808080},
}};

// A length where an invalid value resets the field to 0.
float length_or_zero(std::string_view value, float base)
{
    return parse_css_length(value, base).value_or(0.0F);
}

// Takes the first token that reads as a length: in "bold 14px/1.5 serif" the word is passed over
// and the line height after "/" is cut off, leaving 14.
std::optional<float> first_font_token(std::string_view value, float base)
{
    for (std::string_view token : split_white_space(value)) {
        token = token.substr(0, token.find('/'));
        if (auto size = parse_css_length(token, base))
            return size;
    }
    return std::nullopt;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

} // namespace

// The tokens are views into `text`, which has to outlive them; a run of blanks gives no empty
// token.
std::vector<std::string_view> split_white_space(std::string_view text)
{
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    while ((pos = text.find_first_not_of(" \t\n\r\f\v", pos)) != std::string_view::npos) {
        const std::size_t end = std::min(text.find_first_of(" \t\n\r\f\v", pos), text.size());
        tokens.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return tokens;
}

// Expects channels from 0 to 255. For 255, 215, 0 the largest is 1 and the smallest 0, so the
// lightness is 0.5, the saturation 1 / (2 - 1) = 1 and the hue 0.843 / 6 = 0.141. A grey has delta
// 0 and skips the hue step, which would divide by it.
HslaColor hsla_from_rgb(int red, int green, int blue)
{
    const float r = static_cast<float>(red) / 255.0F;
    const float g = static_cast<float>(green) / 255.0F;
    const float b = static_cast<float>(blue) / 255.0F;
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float delta = max - min;
    HslaColor colour;
    colour.l = (max + min) / 2.0F;
    // Float rounding can put the saturation of near-white colours just
    // above 1, which the painter treats as an invalid colour.
    if (colour.l > 0.0F && colour.l < 1.0F)
        colour.s = std::min(colour.l < 0.5F ? delta / (2.0F * colour.l) : delta / (2.0F - 2.0F * colour.l), 1.0F);
    if (delta > 0.0F) {
        float hue = 0.0F;
        if (max == r) {
            // Negative when blue exceeds green; adding 6 brings the hue back into the turn.
            hue = std::fmod((g - b) / delta, 6.0F);
            if (hue < 0.0F)
                hue += 6.0F;
        } else if (max == g) {
            hue = (b - r) / delta + 2.0F;
        } else {
            hue = (r - g) / delta + 4.0F;
        }
        colour.h = hue / 6.0F;
    }
    return colour;
}

// Gives pixels, with `base` the font size that em counts against: at a base of 14, "2em" is 28,
// "1.5rem" is 24, and both "10px" and "10" are 10. A percentage gives none, as there is no size
// here to take a share of.
std::optional<float> parse_css_length(std::string_view text, float base)
{
    const std::string lower = ascii_lower(trim_ascii(text));
    const std::string_view value = lower;
    std::optional<float> number;
    float unit = 1.0F;
    // "rem" has to be tested before "em", which it also ends with: "2rem" would otherwise leave
    // "2r" as its number.
    if (value.ends_with("px")) {
        number = parse_number(value.substr(0, value.size() - 2));
    } else if (value.ends_with("rem")) {
        number = parse_number(value.substr(0, value.size() - 3));
        unit = rem_size;
    } else if (value.ends_with("em")) {
        number = parse_number(value.substr(0, value.size() - 2));
        unit = base;
    } else if (value.ends_with('%') || contains(value, "url(")) {
        return std::nullopt;
    } else {
        number = parse_number(value);
    }
    // The product is tested before the clamp: at a base of 14, "1e38em" overflows to infinity and
    // is refused, where the clamp would make it the largest length.
    if (!number || !std::isfinite(*number * unit))
        return std::nullopt;
    return std::clamp(*number * unit, -max_css_length, max_css_length);
}

std::optional<HslaColor> parse_css_color(std::string_view text)
{
    const std::string lower = ascii_lower(trim_ascii(text));
    const std::string_view value = lower;
    if (value.starts_with('#'))
        return parse_hex_color(value.substr(1));
    // The 5 is "rgb(" plus ")"; text that passes both tests has at least that many characters, so
    // the subtraction cannot wrap.
    if (value.starts_with("rgb(") && value.ends_with(')'))
        return parse_rgb_function(value.substr(4, value.size() - 5));
    for (const NamedColor& named : named_colors)
        if (named.name == value)
            return hsla_from_rgb(static_cast<int>(named.rgb >> 16), static_cast<int>((named.rgb >> 8) & 0xff),
                static_cast<int>(named.rgb & 0xff));
    return std::nullopt;
}

// Fills the sides in the order top, right, bottom, left, a missing one taken from the values
// given: "1px 2px 3px" gives 1, 2, 3, 2. No length at all, or more than four, leaves `box` as it
// was.
void parse_css_box(std::string_view text, float base, BoxLengths& box)
{
    std::vector<float> lengths;
    // Tokens that are not lengths are dropped before the count, so "0 auto" is the one-length case
    // and sets all four sides to 0.
    for (std::string_view token : split_white_space(text))
        if (auto length = parse_css_length(token, base))
            lengths.push_back(*length);
    switch (lengths.size()) {
    case 1: box = {lengths[0], lengths[0], lengths[0], lengths[0]}; break;
    case 2: box = {lengths[0], lengths[1], lengths[0], lengths[1]}; break;
    case 3: box = {lengths[0], lengths[1], lengths[2], lengths[1]}; break;
    case 4: box = {lengths[0], lengths[1], lengths[2], lengths[3]}; break;
    default: break;
    }
}

// Passes over width and line style: "1px solid red" fails on two tokens and gives red. With no
// colour, the theme's border colour stands in.
HslaColor border_colour_of(std::string_view value, const HtmlTheme& theme)
{
    for (std::string_view token : split_white_space(value))
        if (auto colour = parse_css_color(token))
            return *colour;
    return theme.border;
}

// Applies one declaration to `style`. Property names and keywords are compared in lower case as
// they stand; only the length and colour parsers lower their text themselves. An unreadable
// font-size, color, background or width unsets its field, while an unreadable font keeps the size
// already there.
void parse_inline_style(
    InlineStyle& style, std::string_view property, std::string_view value, const HtmlTheme& theme, float base_size)
{
    // Lengths other than font sizes count em against the element's own size once that is known:
    // after "font-size: 20px", "padding: 1em" is 20, but ahead of it the padding uses `base_size`.
    const float own_base = style.font_size.value_or(base_size);
    if (property == "font") {
        if (auto size = first_font_token(value, base_size))
            style.font_size = size;
    } else if (property == "font-size") {
        // An em here counts against `base_size`, not the size already set, so repeated
        // declarations do not multiply.
        style.font_size = parse_css_length(value, base_size);
    } else if (property == "color") {
        style.color = parse_css_color(value);
    } else if (property == "background" || property == "background-color") {
        style.background = parse_css_color(value);
    } else if (property == "width") {
        style.width = parse_css_length(value, own_base);
    } else if (property == "max-width") {
        style.max_width = parse_css_length(value, own_base);
    } else if (property == "margin") {
        const auto tokens = split_white_space(value);
        // Looked for separately, because parse_css_box drops the word.
        if (std::find(tokens.begin(), tokens.end(), "auto") != tokens.end())
            style.margin_auto = true;
        parse_css_box(value, own_base, style.margin);
    } else if (property == "margin-top") {
        style.margin[0] = length_or_zero(value, own_base);
    } else if (property == "margin-right" || property == "margin-left") {
        if (value == "auto")
            style.margin_auto = true;
        style.margin[property == "margin-right" ? 1 : 3] = length_or_zero(value, own_base);
    } else if (property == "margin-bottom") {
        style.margin[2] = length_or_zero(value, own_base);
    } else if (property == "padding") {
        parse_css_box(value, own_base, style.padding);
    } else if (property == "padding-top") {
        style.padding[0] = length_or_zero(value, own_base);
    } else if (property == "padding-right") {
        style.padding[1] = length_or_zero(value, own_base);
    } else if (property == "padding-bottom") {
        style.padding[2] = length_or_zero(value, own_base);
    } else if (property == "padding-left") {
        style.padding[3] = length_or_zero(value, own_base);
    } else if (property == "border") {
        style.border = border_colour_of(value, theme);
    } else if (property == "border-left") {
        style.border_left = border_colour_of(value, theme);
    } else if (property == "border-bottom") {
        style.border_bottom = border_colour_of(value, theme);
    } else if (property == "border-radius") {
        style.border_radius = length_or_zero(value, own_base);
    } else if (property == "font-weight") {
        const auto weight = parse_whole_number(value);
        // Numbers count as bold from 600 up: 700 is bold, 500 is not.
        style.bold = value == "bold" || (weight && *weight >= 600);
    } else if (property == "font-style") {
        style.italic = value == "italic";
    } else if (property == "font-family") {
        style.monospace = contains(value, "mono") || contains(value, "consolas") || contains(value, "courier");
    } else if (property == "text-decoration") {
        // Both flags are written each time, so "none" clears what an earlier declaration set.
        style.underline = contains(value, "underline");
        style.line_through = contains(value, "line-through");
    } else if (property == "text-align") {
        style.text_align = value == "left" ? std::optional(TextAlign::Left)
            : value == "center"            ? std::optional(TextAlign::Center)
            : value == "right"             ? std::optional(TextAlign::Right)
                                           : std::nullopt;
    } else if (property == "display") {
        // Any other value shows the element again after an earlier "none".
        style.hidden = value == "none";
    }
}

// Returns the first readable size in the order given and stores nothing, so the font size can be
// known before lengths that count em against it are read. An unreadable size is passed over for
// the next one.
std::optional<float> scan_css_font_declarations(
    const std::vector<std::pair<std::string, std::string>>& declarations, float base)
{
    for (const auto& [property, value] : declarations) {
        std::optional<float> size;
        if (property == "font-size")
            size = parse_css_length(value, base);
        else if (property == "font")
            size = first_font_token(value, base);
        if (size)
            return size;
    }
    return std::nullopt;
}

// Returns trimmed copies that do not depend on `text`. A piece is cut at its first colon only, so
// a value may hold further ones; a piece without any, such as the empty one after a closing ";",
// is dropped.
std::vector<std::pair<std::string, std::string>> split_style_attribute(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> declarations;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(';', start);
        const std::string_view piece =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (const std::size_t colon = piece.find(':'); colon != std::string_view::npos)
            declarations.emplace_back(
                std::string(trim_ascii(piece.substr(0, colon))), std::string(trim_ascii(piece.substr(colon + 1))));
        if (end == std::string_view::npos)
            return declarations;
        start = end + 1;
    }
}

} // namespace scrivlet::html
