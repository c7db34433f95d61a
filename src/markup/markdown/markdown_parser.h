#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct cmark_node;

namespace scrivlet::markdown {

class ParseArena;

struct NodeDeleter {
    void operator()(cmark_node* node) const;
};
using DocumentNode = std::unique_ptr<cmark_node, NodeDeleter>;

// Parses CommonMark with tables, footnotes, strikethrough, task lists and
// dollar-sign math; nothing else (no smart punctuation, no bare-URL links).
// The nodes live in `arena` when one is given.
DocumentNode parse_markdown(std::string_view text, ParseArena* arena = nullptr);
// Plain CommonMark, no extension.
DocumentNode parse_plain_markdown(std::string_view text, ParseArena* arena = nullptr);

// The text for a parse that needs its blocks, not its inlines: past the
// first `kept` bytes of every longer stretch of lines that a paragraph may
// take (up to a blank line or a heading), the characters that open links,
// emphasis, code, strikeouts and formulas are spaces, except where a line's
// first word may start a block, which moves no block's start or end.
// cmark-gfm parses inlines in time that grows faster than the square of a
// paragraph's length where links and emphasis mix, so a minified file or a
// log of one 10 MB line, or a paragraph of megabytes in short lines, would
// otherwise keep a thread busy for hours. Empty when no stretch is longer
// than `kept`.
std::string without_inlines_past(std::string_view text, std::size_t kept);

// A paragraph, heading or table row: a block whose inlines are parsed together.
struct InlineBlock {
    std::size_t start = 0;
    std::size_t end = 0;
    // How many quotes it stands in.
    int quote_depth = 0;
};
// The blocks of `text` whose inlines are parsed together that are longer
// than `bytes`, in text order; found without parsing their inlines.
std::vector<InlineBlock> long_inline_blocks(std::string_view text, std::size_t bytes);

// The text for a parse that needs its inlines, in time that grows with
// its length: past the first `kept` bytes of every paragraph, heading or
// table row, the characters that open links, emphasis, code, strikeouts and
// formulas are written as character references, which show as themselves
// and open nothing. Empty when no such block is longer than `kept`.
std::string with_far_inlines_as_references(std::string_view text, std::size_t kept);

// Where a long text may be cut into parts of about `part_bytes` that parse
// alone into the top-level blocks of the whole: each part after the first
// starts on a line with no indent and no list or quote mark, after a blank
// line, past the front matter. Such a line ends every container but code
// and raw HTML opened above it and never left; whoever parses the parts
// checks that with ends_in_code. No cuts in a text with footnotes,
// which are numbered across the whole text. The tree of a part, not of a
// whole text of megabytes, is then what a parse holds at a time.
std::vector<std::size_t> part_starts(std::string_view text, std::size_t part_bytes);
// Whether the last block of a parsed part, or the last one inside it, is
// code or raw HTML, which the next part's lines may still belong to.
bool ends_in_code(cmark_node* document);

// Node kinds that cmark-gfm's extensions add, told apart by their names.
enum class ExtensionNode { None, Table, TableRow, TableCell, Strikethrough };
ExtensionNode extension_node(cmark_node* node);
bool is_header_row(cmark_node* node);

// A list item that starts with "[ ]" or "[x]".
bool is_task_item(cmark_node* node);
bool is_checked_task(cmark_node* node);

} // namespace scrivlet::markdown
