#pragma once

#include "src/markup/markdown/link_labels.h"
#include "src/util/text_snapshot.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet {

// One heading of a Markdown text; offsets are bytes of that text.
struct OutlineHeading {
    std::string text;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t level = 1;

    bool operator==(const OutlineHeading&) const = default;
};

// The headings of `text` in document order, by plain CommonMark (no
// extensions): text and inline code contribute their content, line breaks a
// space; headings whose trimmed text is empty are left out.
std::vector<OutlineHeading> extract_outline(std::string_view text);

// The outline of one version of a text with the ranges of its top-level
// blocks, so that a later version is read again only around its edit.
struct OutlineIndex {
    struct Block {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        int type = 0;
    };
    // A heading that may use a link definition from anywhere in the text:
    // where it starts and the labels it may look up.
    struct Bracketed {
        std::uint64_t start = 0;
        std::vector<std::string> labels;
    };
    TextSnapshot text;
    std::vector<Block> blocks; // in text order
    std::vector<OutlineHeading> headings;
    std::vector<Bracketed> bracketed;
    std::vector<markdown::DefinedLabel> definitions; // in text order
};

// The outline of the whole text.
OutlineIndex index_outline(const TextSnapshot& text);

// The same as index_outline(text), reading only the blocks around the bytes
// that differ from `base`: after an edit the parse costs what changed, not
// the length of the text. Reads the whole text when the edit may reach
// further (front matter, a link definition made or unmade whose label a
// heading elsewhere may use) or the blocks do not line up again.
OutlineIndex update_outline(const OutlineIndex& base, const TextSnapshot& text);

} // namespace scrivlet
