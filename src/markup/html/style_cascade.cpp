/*
 * Works out how an HTML element looks by layering style sources, each applied over the one before:
 * fields inherited from the parent, built-in looks per tag, matching sheet rules, then the
 * element's own style attribute. Selectors are compiled when a StyleSheet is built and filed under
 * one key each. Matching an element first gathers candidates by its id, classes and tag, then
 * tests each fully and sorts the surviving rules by specificity. Parents must be styled before
 * their children, since a child's style starts from its parent's computed one. The sheet refers to
 * the caller's rules and doesn't copy them.
 */
#include "src/markup/html/style_cascade.h"

#include "src/markup/html/html_parser.h"
#include "src/markup/table_metrics.h"

#include <algorithm>

namespace scrivlet::html {
namespace {

// Starts from a fresh style and copies only what passes down to children. Margins, padding,
// backgrounds and borders are left at their defaults, so a child doesn't repeat its parent's box.
// A new field that should inherit has to be added here.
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

// Compares tag names exactly, in lower case, and writes over inherited values. Box lengths run
// top, right, bottom, left, so {0, 0, 0, 24} indents a list from the left.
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
        // The digit test above keeps the index within 0 to 5 and lets "hr" fall through to its own
        // branch. "h3" gives '3' - '1' = 2, so 16.5.
        style.font_size = heading_sizes[static_cast<std::size_t>(tag[1] - '1')];
        style.bold = true;
        style.margin = {16, 0, 12, 0};
    } else if (tag == "ul" || tag == "ol") {
        style.margin = bottom_12;
        style.padding = {0, 0, 0, 24};
    } else if (tag == "li") {
        style.margin = {0, 0, 4, 0};
    } else if (tag == "th" || tag == "td") {
        style.padding = {table_metrics::cell_padding_vertical, table_metrics::cell_padding_horizontal,
            table_metrics::cell_padding_vertical, table_metrics::cell_padding_horizontal};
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
        // Scales the render's base size, not the parent's: with a base of 14, code is 12.6 even
        // inside a 26 heading.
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

// Compares whole words, case included: class="notes big" has "big" but not "note".
bool has_class(const HtmlNode& node, std::string_view wanted)
{
    const std::string* classes = node.attribute("class");
    if (!classes)
        return false;
    const auto words = split_white_space(*classes);
    return std::find(words.begin(), words.end(), wanted) != words.end();
}

// Tests the element alone, without its ancestors. Parts the selector leaves empty demand nothing;
// those it names must all hold, so ".a.b" needs both classes.
bool matches_subject(const CompiledSelector& selector, const HtmlNode& node)
{
    if (selector.universal)
        return true;
    if (!selector.tag.empty() && selector.tag != node.name)
        return false;
    for (const std::string& wanted : selector.classes)
        if (!has_class(node, wanted))
            return false;
    if (selector.id) {
        const std::string* own = node.attribute("id");
        if (!own || *own != *selector.id)
            return false;
    }
    return true;
}

// Walks outward from the nearest open element, using up the selector's parts from the last to the
// first. Elements that fit no part are skipped, as a descendant may be any number of levels down.
// For "ul li a" inside li, div, ul: li takes "li", div is passed over, ul takes "ul", and none are
// left wanted. Taking the nearest fit is enough, since it leaves the most ancestors for the
// remaining parts.
bool match_ancestors(const std::vector<std::string>& parts, const OpenElement* ancestors)
{
    std::size_t wanted = parts.size();
    for (const OpenElement* open = ancestors; open && wanted > 0; open = open->outer.get())
        if (parts[wanted - 1] == "*" || parts[wanted - 1] == open->name)
            --wanted;
    return wanted == 0;
}

bool matches(const CompiledSelector& selector, const HtmlNode& node)
{
    return matches_subject(selector, node)
        && (selector.ancestors.empty() || match_ancestors(selector.ancestors, node.ancestors.get()));
}

// Here `index` is the rule's position in the sheet, not a selector's position within its rule.
struct RuleMatch {
    std::uint32_t specificity = 0;
    std::size_t index = 0;
};

} // namespace

// Specificity is a sum: 1 per ancestor part, 1 for a tag, 10 per class, 100 for an id. "ul
// li.note#x" scores 1 + 1 + 10 + 100 = 112.
std::optional<CompiledSelector> compile_selector(std::string_view selector)
{
    selector = trim_ascii(selector);
    // Searches the whole selector, so "ul>li" is refused with or without spaces. Returning on
    // empty text also matters to parts.back() below, which needs at least one part.
    if (selector.empty() || selector.find_first_of(">~+:[") != std::string_view::npos)
        return std::nullopt;
    const auto parts = split_white_space(selector);
    CompiledSelector compiled;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        compiled.ancestors.emplace_back(parts[i]);
    const std::string_view subject = parts.back();
    std::uint32_t score = static_cast<std::uint32_t>(compiled.ancestors.size());
    if (subject == "*") {
        compiled.universal = true;
        compiled.specificity = score;
        return compiled;
    }
    // A tag name, then segments of "." and a class or "#" and an id; of
    // several ids the last counts.
    const std::size_t first_segment = std::min(subject.find_first_of(".#"), subject.size());
    compiled.tag = subject.substr(0, first_segment);
    score += compiled.tag.empty() ? 0U : 1U;
    // Each pass starts on a "." or "#" and ends at the next one or at the end of the text. In
    // "li.note#x", pos 2 yields "note" and moves to 7, which yields "x".
    for (std::size_t pos = first_segment; pos < subject.size();) {
        const std::size_t end = std::min(subject.find_first_of(".#", pos + 1), subject.size());
        const std::string_view name = subject.substr(pos + 1, end - pos - 1);
        if (subject[pos] == '#') {
            compiled.id = std::string(name);
        } else {
            compiled.classes.emplace_back(name);
            score += 10;
        }
        pos = end;
    }
    // Added after the loop so that several ids still score 100 once.
    if (compiled.id)
        score += 100;
    compiled.specificity = score;
    return compiled;
}

std::optional<std::uint32_t> selector_specificity(std::string_view selector, const HtmlNode& node)
{
    const auto compiled = compile_selector(selector);
    if (!compiled || !matches(*compiled, node))
        return std::nullopt;
    return compiled->specificity;
}

// Keeps a reference to `rules`, and matching() returns pointers into it, so the vector must
// outlive the sheet and stay unchanged.
StyleSheet::StyleSheet(const std::vector<CssRule>& rules) : rules_(rules)
{
    selectors_.resize(rules.size());
    for (std::size_t rule = 0; rule < rules.size(); ++rule) {
        for (std::size_t index = 0; index < rules[rule].selectors.size(); ++index) {
            auto compiled = compile_selector(rules[rule].selectors[index]);
            if (compiled) {
                const Entry entry{rule, index};
                // One key per selector is enough, because matching() checks the rest: ".note.big"
                // is filed under "note" alone, and "big" is tested later.
                if (compiled->id)
                    by_id_[*compiled->id].push_back(entry);
                else if (!compiled->classes.empty())
                    by_class_[compiled->classes.front()].push_back(entry);
                else if (!compiled->tag.empty())
                    by_tag_[compiled->tag].push_back(entry);
                else
                    anything_.push_back(entry);
            }
            // Unreadable selectors are stored as empty slots to keep positions in step with the
            // rule's own list. No entry points at such a slot, so matching() can dereference
            // without checking. The move comes last because the filing above still reads the
            // compiled selector.
            selectors_[rule].push_back(std::move(compiled));
        }
    }
}

void StyleSheet::add(std::vector<Entry>& found, const std::vector<Entry>* entries) const
{
    if (entries)
        found.insert(found.end(), entries->begin(), entries->end());
}

std::vector<const CssRule*> StyleSheet::matching(const HtmlNode& node) const
{
    const auto bucket = [](const auto& map, const std::string& key) -> const std::vector<Entry>* {
        const auto found = map.find(key);
        return found == map.end() ? nullptr : &found->second;
    };
    // Holds entries from several buckets in no useful order, with repeats when the class attribute
    // names a word twice.
    std::vector<Entry> candidates;
    if (const std::string* id = node.attribute("id"))
        add(candidates, bucket(by_id_, *id));
    if (const std::string* classes = node.attribute("class"))
        for (const std::string_view word : split_white_space(*classes))
            add(candidates, bucket(by_class_, std::string(word)));
    add(candidates, bucket(by_tag_, node.name));
    add(candidates, &anything_);
    // Brings entries of the same rule together, which the duplicate check below relies on as it
    // looks only at the last rule found.
    std::sort(candidates.begin(), candidates.end(),
        [](const Entry& a, const Entry& b) { return a.rule != b.rule ? a.rule < b.rule : a.selector < b.selector; });

    // A rule takes the specificity of the first of its selectors that matches.
    std::vector<RuleMatch> found;
    for (const Entry& entry : candidates) {
        if (!found.empty() && found.back().index == entry.rule)
            continue;
        const CompiledSelector& selector = *selectors_[entry.rule][entry.selector];
        if (matches(selector, node))
            found.push_back({selector.specificity, entry.rule});
    }
    // Must be stable: `found` is in sheet order here, and rules of equal specificity have to keep
    // it so that the later one wins.
    std::stable_sort(found.begin(), found.end(),
        [](const RuleMatch& a, const RuleMatch& b) { return a.specificity < b.specificity; });
    std::vector<const CssRule*> out;
    out.reserve(found.size());
    for (const RuleMatch& match : found)
        out.push_back(&rules_[match.index]);
    return out;
}

InlineStyle compute_style(const HtmlNode& node, const InlineStyle& parent, const StyleSheet& sheet, float base_size,
    const HtmlTheme& theme, std::optional<std::string> marker)
{
    InlineStyle style = inherit(parent);
    apply_tag_defaults(style, node, base_size, theme);
    // Taken from the parent, not from `style`, whose size the tag defaults may have changed: for
    // an h1 in a parent sized 14, declarations are given 14, not 26.
    const float declaration_base = parent.font_size.value_or(base_size);
    for (const CssRule* rule : sheet.matching(node))
        for (const auto& [property, value] : rule->declarations)
            parse_inline_style(style, property, value, theme, declaration_base);
    if (const std::string* attribute = node.attribute("style"))
        for (const auto& [property, value] : split_style_attribute(*attribute))
            parse_inline_style(style, property, value, theme, declaration_base);
    // Assigned last and unconditionally, so the caller's marker, or its absence, replaces anything
    // set earlier.
    style.list_marker = std::move(marker);
    return style;
}

} // namespace scrivlet::html
