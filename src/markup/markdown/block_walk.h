#pragma once

#include "src/markup/markdown/inline_walk.h"
#include "src/markup/markdown/markdown_parser.h"
#include "src/markup/markdown/markdown_tree.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <climits>
#include <string_view>
#include <vector>

namespace scrivlet::markdown {

// A list as its style needs it: how it counts, how it is written, and how
// many lists it stands in.
struct ListShape {
    bool ordered = false;
    int start = 1; // an ordered list's first number; 1 for bullets
    char delimiter = '.'; // after an ordered list's numbers: '.' or ')'
    bool tight = false;
    int level = 0; // lists around this one
};

struct ListEntry {
    enum class Task { None, Open, Done };
    int number = 1; // counted from the list's start
    Task task = Task::None;
};

enum class CellAlignment { Left, Centre, Right };

struct TableShape {
    int columns = 1;
    int rows = 0; // the rows laid out, at most the walk's row limit
    bool cut = false; // more rows than the limit
    bool header_row = false; // the first row is the header
    std::vector<CellAlignment> alignments; // one per column
};

struct TableCell {
    int row = 0;
    int column = 0;
    bool header = false;
};

struct CodeBlockShape {
    std::string_view code; // the literal text, ending in its last line break
    std::string_view language; // the fence's first word
    bool fenced = false;
};

// The inline content of one block, written through the inline walk in the
// format its style picks; `node()` is null where the block has none (an
// item that opens with a nested list, say).
template <typename Style>
class BlockInlines {
public:
    BlockInlines(cmark_node* node, int depth, int max_depth, Style& style)
        : node_(node),
          depth_(depth),
          max_depth_(max_depth),
          style_(style)
    {
    }

    cmark_node* node() const { return node_; }

    template <typename Format>
    void operator()(const Format& format) const
    {
        if (node_)
            InlineWalk<Style>::children(node_, format, depth_, max_depth_, style_);
    }

private:
    cmark_node* node_;
    int depth_;
    int max_depth_;
    Style& style_;
};

// The blocks of a parsed Markdown tree, walked the same way for every
// output (the preview on screen, the PDF on paper). The walk decides the
// structure: which blocks there are, how deep they nest, what a list counts,
// which cells a table has, how footnotes are numbered and where a block's
// inlines belong (an item's or a note's first paragraph continues its
// marker's line); the style decides what each looks like. Past `max_depth`
// a block is its plain text. `Style` provides, besides the inline walk's
// calls (BlockInlines<Style> writes through them):
//
//   bool enter_block(cmark_node*)      false skips the node (a budget spent)
//   void flat_text(cmark_node*)        nested past `max_depth`
//   void paragraph(const BlockInlines<Style>&)
//   void heading(int level, const BlockInlines<Style>&)   level 1 to 6
//   void code_block(cmark_node*, const CodeBlockShape&)
//   void html_block(cmark_node*)
//   void thematic_break()              also the rule before the first footnote
//   void begin_quote(), end_quote()
//   void begin_list(const ListShape&), end_list(const ListShape&)
//   void list_item(cmark_node* item, const ListEntry&, const BlockInlines<Style>& first_paragraph)
//   void table(cmark_node*, const TableShape&)   before its cells, row by row
//   void table_cell(const TableCell&, const BlockInlines<Style>&)   every cell, short rows padded by the parser
//   void end_table()
//   void footnote(int number, const BlockInlines<Style>& first_paragraph), end_footnote()
//
// A style that keeps these private makes BlockWalk<Style> its friend.
template <typename Style>
class BlockWalk {
public:
    struct Limits {
        int max_depth = 32;
        int max_table_rows = INT_MAX;
        int footnotes_before = 0; // notes numbered before the walked blocks
        int max_table_cells = INT_MAX;
    };

    BlockWalk(Style& style, Limits limits) : style_(style), limits_(limits), footnotes_(limits.footnotes_before) {}

    // The children of `parent`, each at `depth`.
    void children(cmark_node* parent, int depth)
    {
        for (cmark_node* child = cmark_node_first_child(parent); child; child = cmark_node_next(child))
            node(child, depth);
    }

    void node(cmark_node* node, int depth)
    {
        if (!style_.enter_block(node))
            return;
        if (depth > limits_.max_depth) {
            style_.flat_text(node);
            return;
        }
        if (extension_node(node) == ExtensionNode::Table) {
            table(node);
            return;
        }
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH: style_.paragraph(inlines(node, depth)); return;
        case CMARK_NODE_HEADING:
            style_.heading(std::clamp(cmark_node_get_heading_level(node), 1, 6), inlines(node, 0));
            return;
        case CMARK_NODE_CODE_BLOCK: code_block(node); return;
        case CMARK_NODE_HTML_BLOCK: style_.html_block(node); return;
        case CMARK_NODE_BLOCK_QUOTE:
            style_.begin_quote();
            children(node, depth + 1);
            style_.end_quote();
            return;
        case CMARK_NODE_LIST: list(node, depth); return;
        case CMARK_NODE_THEMATIC_BREAK: style_.thematic_break(); return;
        case CMARK_NODE_FOOTNOTE_DEFINITION: footnote(node, depth); return;
        default: children(node, depth + 1); return;
        }
    }

private:
    BlockInlines<Style> inlines(cmark_node* node, int depth) const
    {
        return BlockInlines<Style>(node, depth, limits_.max_depth, style_);
    }

    // The first child when it is a paragraph: it continues the line of the
    // marker before it.
    static cmark_node* leading_paragraph(cmark_node* node)
    {
        cmark_node* child = cmark_node_first_child(node);
        return child && cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH ? child : nullptr;
    }

    // The children after the leading paragraph, each at `depth`.
    void rest(cmark_node* parent, cmark_node* leading, int depth)
    {
        for (cmark_node* child = leading ? cmark_node_next(leading) : cmark_node_first_child(parent); child;
             child = cmark_node_next(child))
            node(child, depth);
    }

    void code_block(cmark_node* node)
    {
        const char* literal = cmark_node_get_literal(node);
        const char* info = cmark_node_get_fence_info(node);
        style_.code_block(node, {literal ? literal : "", fence_language(info ? info : ""), is_fenced(node)});
    }

    void list(cmark_node* node, int depth)
    {
        ListShape shape;
        shape.ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        shape.start = shape.ordered ? cmark_node_get_list_start(node) : 1;
        shape.delimiter = cmark_node_get_list_delim(node) == CMARK_PAREN_DELIM ? ')' : '.';
        shape.tight = cmark_node_get_list_tight(node) != 0;
        shape.level = lists_;
        style_.begin_list(shape);
        ++lists_;
        int number = shape.start;
        for (cmark_node* item = cmark_node_first_child(node); item && style_.enter_block(item);
             item = cmark_node_next(item), ++number) {
            ListEntry entry{number, ListEntry::Task::None};
            if (is_task_item(item))
                entry.task = is_checked_task(item) ? ListEntry::Task::Done : ListEntry::Task::Open;
            cmark_node* leading = leading_paragraph(item);
            style_.list_item(item, entry, inlines(leading, depth + 1));
            rest(item, leading, depth + 1);
        }
        --lists_;
        style_.end_list(shape);
    }

    void table(cmark_node* node)
    {
        TableShape shape;
        const int columns = std::max<int>(1, cmark_gfm_extensions_get_table_columns(node));
        // Whole rows while the cells fit; a header row alone too wide is cut
        // to its first columns.
        shape.columns = std::min(columns, limits_.max_table_cells);
        const int max_rows = std::min(limits_.max_table_rows, std::max(1, limits_.max_table_cells / shape.columns));
        for (cmark_node* row = cmark_node_first_child(node); row && shape.rows <= max_rows; row = cmark_node_next(row))
            ++shape.rows;
        if (shape.rows == 0)
            return;
        shape.cut = shape.rows > max_rows || shape.columns < columns;
        shape.rows = std::min(shape.rows, max_rows);
        shape.header_row = is_header_row(cmark_node_first_child(node));
        const std::uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
        for (int column = 0; column < shape.columns; ++column) {
            const char alignment = alignments ? static_cast<char>(alignments[column]) : 0;
            shape.alignments.push_back(alignment == 'c' ? CellAlignment::Centre
                    : alignment == 'r'                  ? CellAlignment::Right
                                                        : CellAlignment::Left);
        }
        style_.table(node, shape);
        int row_index = 0;
        for (cmark_node* row = cmark_node_first_child(node); row && row_index < shape.rows;
             row = cmark_node_next(row), ++row_index) {
            TableCell place{row_index, 0, is_header_row(row)};
            for (cmark_node* cell = cmark_node_first_child(row); cell && place.column < shape.columns;
                 cell = cmark_node_next(cell), ++place.column)
                style_.table_cell(place, inlines(cell, 0));
        }
        style_.end_table();
    }

    // The parser moves the definitions to the end in the order of their
    // first reference, so the notes' numbers follow the references'.
    void footnote(cmark_node* node, int depth)
    {
        if (footnotes_ == 0)
            style_.thematic_break();
        cmark_node* leading = leading_paragraph(node);
        style_.footnote(++footnotes_, inlines(leading, depth + 1));
        rest(node, leading, depth + 1);
        style_.end_footnote();
    }

    Style& style_;
    const Limits limits_;
    int footnotes_;
    int lists_ = 0;
};

} // namespace scrivlet::markdown
