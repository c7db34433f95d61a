#pragma once

#include "src/markup/markdown/markdown_tree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace scrivlet::markdown {

// One top-level block of a parsed text, as the view compares and lays it out.
struct MarkdownBlock {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // Equal for two blocks that render alike: their bytes, their footnote
    // number and what the rest of the text lends them (link definitions,
    // footnotes) all go into it.
    std::uint64_t hash = 0;
    // Where the next block in text order starts: the bytes up to there
    // belong to this one when it is parsed again.
    std::uint64_t next_start = 0;
    int footnotes_before = 0; // footnote definitions laid out before it
    std::uint32_t lines = 1; // source lines, for estimating its height
    int type = 0; // its cmark node type; 0 for the front matter
    bool table = false; // a table, of which the view shows `max_table_rows`
};

// The rows of one table the view shows, its header row included; a longer
// table ends in a note that it was cut short.
inline constexpr int max_table_rows = 500;

// What a block may borrow from the rest of the text when it is parsed on
// its own: the link reference definitions between the blocks, and the
// footnote definitions in the order of their numbers.
struct MarkdownLoans {
    std::string definitions;
    // The pieces of `definitions`, one per stretch between two blocks, and
    // for each label the pieces that may define it: a block parsed again
    // borrows only the pieces its bytes may use, not the whole text's.
    std::vector<std::pair<std::size_t, std::size_t>> definition_pieces;
    std::unordered_map<std::string, std::vector<std::size_t>> pieces_by_label;
    std::vector<std::size_t> footnotes; // indices of the definition blocks
    std::vector<std::string> footnote_labels;
};

// A text parsed once, off the UI thread, and never changed afterwards: its
// top-level blocks in layout order. The parse tree itself is not kept; the
// view parses the blocks it lays out again from their own bytes.
struct MarkdownModel {
    std::shared_ptr<const std::string> text;
    std::vector<MarkdownBlock> blocks;
    std::shared_ptr<const MarkdownLoans> loans;
    // Found in the same parse, so that nobody parses the text again for them.
    std::vector<std::string> mermaid_sources;
};

// Parses `text` and splits it into top-level blocks. Cost: one cmark-gfm
// parse and one pass over the bytes; a text longer than `parsed_part_bytes`
// is parsed a part at a time where it can be cut between blocks, so that
// the parse holds the tree of one part.
inline constexpr std::size_t parsed_part_bytes = 1 << 20;
MarkdownModel build_markdown_model(const std::shared_ptr<const std::string>& text);

// The most bytes of one block parsed again at once: a larger block (a
// table of many rows, a text of one line) is parsed from its start up to
// about this many bytes and shown cut short, as it would be anyway. A
// table is parsed no further than the rows the view shows and one more.
inline constexpr std::uint64_t max_parsed_block_bytes = 32 * 1024;

// The model of an earlier version of a text, for parsing a later one.
struct MarkdownBase {
    std::shared_ptr<const std::string> text;
    // Shared with whoever shows them: a long text has tens of thousands,
    // and each parse after an edit reads them.
    std::shared_ptr<const std::vector<MarkdownBlock>> blocks;
    bool has_mermaid = false;
};

// The same model as build_markdown_model(text), parsing only the blocks
// around the bytes that differ from `base` and taking the others from it:
// after an edit the parse costs what changed, not the length of the text.
// Parses the whole text when the edit may reach further than its blocks
// (front matter, footnotes, diagrams) or the blocks do not line up again.
MarkdownModel update_markdown_model(const MarkdownBase& base, std::shared_ptr<const std::string> text);

// Blocks `first` to `end` (in text order, no footnote definition among
// them unless alone) parsed again from their bytes, with the definitions
// they may use put before them. `nodes` holds one node per block; a block
// that came out differently has none. A block alone in its run that is
// larger than `max_parsed_block_bytes`, or a table of more rows than
// `max_table_rows` and one, is parsed only that far (at a line's end where
// one is near) and `cut` is set.
struct MarkdownRun {
    std::size_t first = 0;
    std::size_t end = 0;
    bool cut = false;
    std::unique_ptr<MarkdownTree> tree;
    std::vector<cmark_node*> nodes;
};
MarkdownRun parse_markdown_run(const std::string& text, const std::vector<MarkdownBlock>& blocks,
    const MarkdownLoans& loans, std::size_t first, std::size_t end);

// The blocks around `block` that one parse should cover: up to about
// `bytes` of text after it and a quarter of that before it, in text order.
// A block larger than `max_parsed_block_bytes`, or a table longer than the
// view shows, stands alone.
std::pair<std::size_t, std::size_t> markdown_run_around(
    const std::vector<MarkdownBlock>& blocks, std::size_t block, std::uint64_t bytes);

} // namespace scrivlet::markdown
