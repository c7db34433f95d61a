#pragma once

#include "src/kit/markdown/markdown_tree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scrivlet::kit {

// One top-level block of a parsed text, as the view compares and lays it out.
struct MarkdownBlock {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // Equal for two blocks that render alike: their bytes, their footnote
    // number and what the rest of the text lends them (link definitions,
    // footnotes) all go into it.
    std::uint64_t hash = 0;
    int footnotes_before = 0;  // footnote definitions laid out before it
    std::uint32_t lines = 1;   // source lines, for estimating its height
    cmark_node* node = nullptr; // none for the front matter
};

// A text parsed once, off the UI thread, and never changed afterwards: the
// tree and its top-level blocks in layout order.
struct MarkdownModel {
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const MarkdownTree> tree;
    std::vector<MarkdownBlock> blocks;
};

// Parses `text` and splits it into top-level blocks. Cost: one cmark-gfm
// parse and one pass over the bytes.
MarkdownModel build_markdown_model(std::shared_ptr<const std::string> text);

} // namespace scrivlet::kit
