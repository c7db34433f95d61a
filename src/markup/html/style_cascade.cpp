#include "src/markup/html/style_cascade.h"

#include "src/markup/html/html_parser.h"

#include <algorithm>
#include <span>

namespace scrivlet::html {
namespace {

InlineStyle inherit(const InlineStyle& parent)
{
    InlineStyle style;
    style.font_size = parent.font_size;
    style.color = parent.color;
    style.underline = parent.underline;
    style.line_through = parent.line_through;
    style.monospace = parent.monospace;
    style.bold = parent.bold;
    style.italic = parent.italic;
    style.text_align = parent.text_align;
    return style;
}

HslaColor code_background(const HtmlTheme& theme)
{
    return theme.dark ? theme.muted_surface : hsla_from_rgb(0xf6, 0xf8, 0xfa);
}

void apply_tag_defaults(InlineStyle& style, const HtmlNode& node, float base_size, const HtmlTheme& theme)
{
    const std::string_view tag = node.name;
    static constexpr std::array<float, 6> heading_sizes = {26.0F, 20.0F, 16.5F, 15.0F, 14.0F, 13.5F};
    const BoxLengths bottom_12 = {0, 0, 12, 0};
    if (tag == "a") {
        // Only an anchor that leads somewhere looks like a link; "<a name>" is plain text.
        if (node.attribute("href")) {
            style.color = theme.primary;
            style.underline = true;
        }
    } else if (tag == "p" || tag == "table") {
        style.margin = bottom_12;
    } else if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') {
        style.font_size = heading_sizes[static_cast<std::size_t>(tag[1] - '1')];
        style.bold = true;
        style.margin = {16, 0, 12, 0};
    } else if (tag == "ul" || tag == "ol") {
        style.margin = bottom_12;
        style.padding = {0, 0, 0, 24};
    } else if (tag == "li") {
        style.margin = {0, 0, 4, 0};
    } else if (tag == "th" || tag == "td") {
        style.padding = {6, 12, 6, 12};
        style.border = theme.border;
        if (tag == "th") {
            style.bold = true;
            style.background = theme.muted_surface;
        }
    } else if (tag == "hr") {
        style.margin = {16, 0, 16, 0};
    } else if (tag == "pre") {
        style.monospace = true;
        style.font_size = 12.5F;
        style.background = code_background(theme);
        style.padding = {12, 12, 12, 12};
        style.border_radius = 6.0F;
        style.margin = bottom_12;
    } else if (tag == "code") {
        style.monospace = true;
        style.font_size = 0.9F * base_size;
        style.background = code_background(theme);
        style.padding = {2, 6, 2, 6};
        style.border_radius = 4.0F;
    } else if (tag == "b" || tag == "strong") {
        style.bold = true;
    } else if (tag == "i" || tag == "em") {
        style.italic = true;
    } else if (tag == "blockquote") {
        style.margin = bottom_12;
        style.padding = {0, 0, 0, 12};
        style.border_left = theme.border;
        style.color = theme.muted_text;
    }
}

bool has_class(const HtmlNode& node, std::string_view wanted)
{
    const std::string* classes = node.attribute("class");
    if (!classes)
        return false;
    const auto words = split_white_space(*classes);
    return std::find(words.begin(), words.end(), wanted) != words.end();
}

// Tag, classes and id of the subject; the score it adds, when it matches.
std::optional<std::uint32_t> match_subject(std::string_view subject, const HtmlNode& node)
{
    if (subject == "*")
        return 0U;
    const std::size_t first_segment = std::min(subject.find_first_of(".#"), subject.size());
    const std::string_view tag = subject.substr(0, first_segment);
    std::uint32_t score = tag.empty() ? 0U : 1U;
    if (!tag.empty() && tag != node.name)
        return std::nullopt;
    std::optional<std::string_view> id;
    std::size_t pos = first_segment;
    while (pos < subject.size()) {
        const std::size_t end = std::min(subject.find_first_of(".#", pos + 1), subject.size());
        const std::string_view name = subject.substr(pos + 1, end - pos - 1);
        if (subject[pos] == '#') {
            id = name;
        } else {
            if (!has_class(node, name))
                return std::nullopt;
            score += 10;
        }
        pos = end;
    }
    if (id) {
        const std::string* own = nullptr;
        for (const auto& [attribute, value] : node.attributes)
            if (attribute == "id" && value == *id)
                own = &value;
        if (!own)
            return std::nullopt;
        score += 100;
    }
    return score;
}

bool match_ancestors(std::span<const std::string_view> parts, const OpenElement* ancestors)
{
    std::size_t wanted = parts.size();
    for (const OpenElement* open = ancestors; open && wanted > 0; open = open->outer.get())
        if (parts[wanted - 1] == "*" || parts[wanted - 1] == open->name)
            --wanted;
    return wanted == 0;
}

struct RuleMatch {
    std::uint32_t specificity = 0;
    std::size_t index = 0;
};

} // namespace

std::optional<std::uint32_t> selector_specificity(std::string_view selector, const HtmlNode& node)
{
    selector = trim_ascii(selector);
    if (selector.empty() || selector.find_first_of(">~+:[") != std::string_view::npos)
        return std::nullopt;
    const auto parts = split_white_space(selector);
    const auto subject = match_subject(parts.back(), node);
    if (!subject)
        return std::nullopt;
    const std::span<const std::string_view> ancestor_parts(parts.data(), parts.size() - 1);
    if (!ancestor_parts.empty() && !match_ancestors(ancestor_parts, node.ancestors.get()))
        return std::nullopt;
    return *subject + static_cast<std::uint32_t>(ancestor_parts.size());
}

InlineStyle compute_style(const HtmlNode& node, const InlineStyle& parent, const std::vector<CssRule>& rules,
                          float base_size, const HtmlTheme& theme, std::optional<std::string> marker)
{
    InlineStyle style = inherit(parent);
    apply_tag_defaults(style, node, base_size, theme);
    const float declaration_base = parent.font_size.value_or(base_size);

    std::vector<RuleMatch> matches;
    for (std::size_t index = 0; index < rules.size(); ++index) {
        for (const std::string& selector : rules[index].selectors) {
            if (const auto specificity = selector_specificity(selector, node)) {
                matches.push_back({*specificity, index});
                break;
            }
        }
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const RuleMatch& a, const RuleMatch& b) { return a.specificity < b.specificity; });
    for (const RuleMatch& match : matches)
        for (const auto& [property, value] : rules[match.index].declarations)
            parse_inline_style(style, property, value, theme, declaration_base);

    if (const std::string* attribute = node.attribute("style"))
        for (const auto& [property, value] : split_style_attribute(*attribute))
            parse_inline_style(style, property, value, theme, declaration_base);

    style.list_marker = std::move(marker);
    return style;
}

} // namespace scrivlet::html
