/*
 * Reads a list of style declarations into optional fields, where an unset field means that the
 * diagram said nothing about it. Rule sets can be layered with merge and then laid over a Paint
 * with apply_to, and both leave alone whatever is unset.
 */
#include "libs/mermaid/style_rules.h"

#include "libs/mermaid/source_lines.h"

#include <cctype>
#include <charconv>

namespace scrivlet::mermaid {

namespace {

// Quotes, angle brackets, semicolons and colons are among the characters refused, as are empty
// values and those over 64 bytes.
bool is_safe_value(std::string_view value)
{
    if (value.empty() || value.size() > 64)
        return false;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '#' || c == ' ' || c == '.' || c == ',' || c == '(' || c == ')' || c == '%'
                || c == '-'))
            return false;
    }
    return true;
}

// The whole text must be a number, with or without "px": "4px" gives 4, while "4em" and "51" give
// nullopt.
std::optional<double> parse_length(std::string_view value)
{
    if (value.ends_with("px"))
        value.remove_suffix(2);
    double number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size() || number < 0 || number > 50)
        return std::nullopt;
    return number;
}

} // namespace

void StyleRules::merge(const StyleRules& other)
{
    if (other.fill)
        fill = other.fill;
    if (other.stroke)
        stroke = other.stroke;
    if (other.stroke_width)
        stroke_width = other.stroke_width;
    if (other.dash)
        dash = other.dash;
    if (other.color)
        color = other.color;
}

// The text colour is not copied here; a caller that wants it has to read color itself.
void StyleRules::apply_to(Paint& paint) const
{
    if (fill)
        paint.fill = *fill;
    if (stroke)
        paint.stroke = *stroke;
    if (stroke_width)
        paint.stroke_width = *stroke_width;
    if (dash)
        paint.dash = *dash;
}

StyleRules parse_style_rules(std::string_view text)
{
    StyleRules rules;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find_first_of(",;", start);
        // Commas inside rgb(...) belong to the value.
        const auto paren = text.find('(', start);
        // For "fill:rgb(1,2,3),stroke:#333" the first comma is at 10, but the parenthesis opens at
        // 8 and closes at 14, so the item ends at the comma at 15. An unclosed parenthesis takes
        // the rest of the text.
        if (paren != std::string_view::npos && paren < end) {
            const auto close = text.find(')', paren);
            end = close == std::string_view::npos ? std::string_view::npos : text.find_first_of(",;", close);
        }
        if (end == std::string_view::npos)
            end = text.size();
        const auto item = trim(text.substr(start, end - start));
        // After the last item this is one past the size, which ends the loop.
        start = end + 1;
        const auto colon = item.find(':');
        if (colon == std::string_view::npos)
            continue;
        const auto name = to_lower(trim(item.substr(0, colon)));
        auto value = trim(item.substr(colon + 1));
        // Must be cut off before the check below, which refuses "!".
        if (value.ends_with("!important"))
            value = trim(value.substr(0, value.size() - 10));
        if (!is_safe_value(value))
            continue;
        if (name == "fill" || name == "background")
            rules.fill = std::string(value);
        else if (name == "stroke")
            rules.stroke = std::string(value);
        else if (name == "stroke-width")
            rules.stroke_width = parse_length(value);
        else if (name == "stroke-dasharray")
            rules.dash = std::string(value);
        else if (name == "color")
            rules.color = std::string(value);
    }
    return rules;
}

} // namespace scrivlet::mermaid
