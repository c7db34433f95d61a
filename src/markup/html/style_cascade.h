#pragma once

#include "src/markup/html/css_style.h"
#include "src/markup/html/html_node.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scrivlet::html {

// A selector read once: its subject (tag, classes, id or "*") and the tag
// names of its ancestor parts, outermost first.
struct CompiledSelector {
    std::string tag; // empty: any
    std::vector<std::string> classes;
    std::optional<std::string> id;
    bool universal = false;
    std::vector<std::string> ancestors;
    std::uint32_t specificity = 0;
};

// A document's rules ready to match. Each rule's selectors are read once,
// and every selector is filed under what its subject asks for (an id, else
// a class, else a tag, else nothing), so that an element is tried only
// against the selectors that could match it: the cost of a style follows
// the rules that might apply, not the size of the style sheet.
class StyleSheet {
public:
    explicit StyleSheet(const std::vector<CssRule>& rules);

    // The matching rules in the order their declarations apply: by
    // specificity, then by their order in the sheet.
    std::vector<const CssRule*> matching(const HtmlNode& node) const;

private:
    struct Entry {
        std::size_t rule;
        std::size_t selector;
    };
    void add(std::vector<Entry>& found, const std::vector<Entry>* entries) const;

    const std::vector<CssRule>& rules_;
    std::vector<std::vector<std::optional<CompiledSelector>>> selectors_;
    std::unordered_map<std::string, std::vector<Entry>> by_id_;
    std::unordered_map<std::string, std::vector<Entry>> by_class_;
    std::unordered_map<std::string, std::vector<Entry>> by_tag_;
    std::vector<Entry> anything_;
};

// The selector read, or none when it is empty or uses a combinator other
// than the descendant one, a pseudo-class or an attribute.
std::optional<CompiledSelector> compile_selector(std::string_view selector);

// The specificity with which `selector` matches `node`, or none. Child and
// sibling combinators, pseudo-classes and attribute selectors never match.
std::optional<std::uint32_t> selector_specificity(std::string_view selector, const HtmlNode& node);

// The computed style of an element: the parent's inherited fields, the tag
// defaults, the matching style-sheet rules by specificity and order, the
// element's style attribute, then the list marker. `base_size` is the base
// font size of the whole render.
InlineStyle compute_style(const HtmlNode& node, const InlineStyle& parent, const StyleSheet& sheet, float base_size,
    const HtmlTheme& theme, std::optional<std::string> marker);

} // namespace scrivlet::html
