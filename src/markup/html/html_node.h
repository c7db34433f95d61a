#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scrivlet::html {

using Attribute = std::pair<std::string, std::string>;

// An element open while a start tag was read, linked to the one it was read
// in: the elements read inside the same ones share their chain.
struct OpenElement {
    std::string name;
    std::shared_ptr<const OpenElement> outer;
};

// One node of a parsed HTML document. Element names are ASCII-lower-cased;
// text nodes are named "#text" and carry their character data in `text`.
struct HtmlNode {
    std::string name;
    std::vector<Attribute> attributes;
    std::vector<HtmlNode> children;
    std::string text;
    // The elements open when the start tag was read, nearest first; null
    // for text and at the top.
    std::shared_ptr<const OpenElement> ancestors;
    // Elements nested deeper than the parser opens were left out of it.
    bool depth_capped = false;
    // Rows of a table (or of its row group) past `max_html_table_rows`
    // were left out of it.
    bool rows_capped = false;
    // Read but not kept: a table row past the cap.
    bool dropped = false;
    // Equal for two nodes of equal name, attributes, text and descendants;
    // set once the node's content is complete.
    std::uint64_t content_hash = 0;

    bool is_text() const { return name == "#text"; }
    // The value of the first attribute called `attribute`.
    const std::string* attribute(std::string_view attribute) const;
    // The names of `ancestors`, outermost first.
    std::vector<std::string> ancestor_names() const;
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
