#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

// A place where a long text is cut into parts that parse alone.
struct PartCut {
    std::size_t at = 0;
    // Inside a top-level block that goes on over the cut: a further item of
    // a list, a further line of a paragraph or row of a table, in quotes or
    // not. The last block before it and the first after it are then one
    // block of the whole, when both parts' edges allow it (part_edges) and
    // the two are of one kind (join_at_cut).
    bool joins = false;
};

// Where a long text may be cut into parts of about `part_bytes` that parse
// alone into the top-level blocks of the whole. A part after a cut apart
// starts on a line with no indent and no list or quote mark, after a blank
// line, past the front matter. Such a line ends every container but code
// and raw HTML opened above it and never left; whoever parses the parts
// checks that with part_edges. Where a part grows past `part_bytes`
// without one, as in a list, a paragraph or a quote of millions of lines,
// it is cut at a line that joins. No cuts in a text with footnotes, which
// are numbered across the whole text. The tree of a part, not of a whole
// text of megabytes, is then what a parse holds at a time.
std::vector<PartCut> part_starts(std::string_view text, std::size_t part_bytes);

// What goes on over a joining cut, inside as many quotes: the lines of a
// paragraph, a table's rows, or a list's items.
struct JoinEdge {
    int quotes = 0;
    bool items = false;
    bool rows = false;
    bool operator==(const JoinEdge&) const = default;
};

// What the tree of a part says of the cuts around it.
struct PartEdges {
    // Its last block, or the last one inside it, is code or raw HTML,
    // which the next part's lines may still belong to.
    bool ends_in_code = false;
    // What its last top-level block holds last, when that may go on over a
    // joining cut: a paragraph, a table (at the top level), a list, in
    // quotes or not. What stays open in it then is what the same blocks
    // opened at the cut hold.
    std::optional<JoinEdge> end;
    // What its first top-level block holds first, when that may be the
    // rest of one from before a joining cut: a paragraph (not a heading's
    // underlined text), a table, a list, in quotes or not.
    std::optional<JoinEdge> start;
};
PartEdges part_edges(cmark_node* document);

// Whether the top-level blocks either side of a joining cut at `at` of
// `text`, one of cmark type `before` starting at `before_start` and one of
// `after` starting at `after_start`, on the cut's line, are one block of
// the whole: of one type, a list going on with its own mark as far in.
// Otherwise the parts did not parse as the whole does (a table's rows read
// as a paragraph, a list item's lazy line, another list).
bool joins_across(std::string_view text, int before, std::uint64_t before_start, int after, std::uint64_t after_start,
    std::uint64_t at);

// Makes `blocks[first - 1]` and `blocks[first]`, the last block read before
// a joining cut at `at` of `text` and the first after it, one by
// `merge(before, after)` when they are one block of the whole text.
template <typename Block, typename Merge>
bool join_at_cut(std::vector<Block>& blocks, std::size_t first, std::string_view text, std::uint64_t at, Merge merge)
{
    if (first == 0 || blocks.size() <= first
        || !joins_across(
            text, blocks[first - 1].type, blocks[first - 1].start, blocks[first].type, blocks[first].start, at))
        return false;
    merge(blocks[first - 1], blocks[first]);
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(first));
    return true;
}

// Whoever reads a long text a part at a time (read_in_parts).
class PartReader {
public:
    // How much has been read so far: the sizes of what the reader keeps.
    using Mark = std::array<std::size_t, 3>;

    virtual ~PartReader() = default;
    // Reads the part from `start` to `end`; `after` is what goes on from
    // the part before over a joining cut, if any.
    virtual PartEdges read(std::size_t start, std::size_t end, const std::optional<JoinEdge>& after) = 0;
    // Joins the first block of the part read last, which starts at `at`, to
    // the last one before it (join_at_cut); false when they are not one.
    virtual bool join_last_part(std::size_t at) = 0;
    virtual Mark mark() const = 0;
    // Forgets what was read after `mark`.
    virtual void back_to(const Mark& mark) = 0;
};

// Reads a long text a part at a time at `cuts`, parts of about
// `part_bytes`. Where a block does not join across a cut, the parts either
// side of it are read again as one; a stretch between two cuts apart where
// that makes a part of several times `part_bytes` is read whole. False when
// a part ends in code at a cut apart: the parts do not parse as the whole
// does.
bool read_in_parts(std::size_t text_size, std::size_t part_bytes, const std::vector<PartCut>& cuts, PartReader& reader);

// Node kinds that cmark-gfm's extensions add, told apart by their names.
enum class ExtensionNode { None, Table, TableRow, TableCell, Strikethrough };
ExtensionNode extension_node(cmark_node* node);
bool is_header_row(cmark_node* node);

// A list item that starts with "[ ]" or "[x]".
bool is_task_item(cmark_node* node);
bool is_checked_task(cmark_node* node);

} // namespace scrivlet::markdown
