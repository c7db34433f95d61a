#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scrivlet::html {

using Attribute = std::pair<std::string, std::string>;

// One node of a parsed HTML document. Element names are ASCII-lower-cased;
// text nodes are named "#text" and carry their character data in `text`.
struct HtmlNode {
    std::string name;
    std::vector<Attribute> attributes;
    std::vector<HtmlNode> children;
    std::string text;
    // Names of the elements open when the start tag was read, outermost first.
    std::vector<std::string> ancestors;
    // Elements nested deeper than the parser opens were left out of it.
    bool depth_capped = false;

    bool is_text() const { return name == "#text"; }
    // The value of the first attribute called `attribute`.
    const std::string* attribute(std::string_view attribute) const;
};

// One style-sheet rule: selectors as written, declarations with their
// property names lower-cased.
struct CssRule {
    std::vector<std::string> selectors;
    std::vector<std::pair<std::string, std::string>> declarations;
};

struct HtmlDocument {
    std::vector<HtmlNode> nodes;
    std::vector<CssRule> rules;
    std::optional<float> body_font_size;
};

} // namespace scrivlet::html
