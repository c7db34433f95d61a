#pragma once

#include "src/markup/markdown/markdown_tree.h"
#include "src/preview/markdown/markdown_view.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextListFormat>
#include <QVariant>

class QTextList;
class QTextTable;

namespace scrivlet::markdown {
template <typename Style>
class InlineWalk;
template <typename Style>
class BlockWalk;
template <typename Style>
class BlockInlines;
struct CodeBlockShape;
struct ListShape;
struct ListEntry;
struct TableShape;
struct TableCell;
} // namespace scrivlet::markdown

namespace scrivlet::preview {

// Text format properties the view reads back.
enum MarkdownFormatProperty {
    object_index_property = QTextFormat::UserProperty + 1,
    link_target_property,
    heading_level_property,
    code_block_property, // on code blocks: the left margin of their box
    quote_bars_property, // inside block quotes: the left offsets of their bars
    // On task items: the marker's source range, relative to the start of
    // the top-level block, and its state.
    task_start_property,
    task_end_property,
    task_checked_property,
    table_rules_property, // on tables: the colour of the rules the view draws
    // On tables: for each column, its cells' widest word and widest line.
    table_least_property,
    table_wanted_property,
};
constexpr int markdown_object_type = QTextFormat::UserObject + 1;

// Gives each column of a table built here at least its widest word and
// shares what `available` leaves by how much wider each would like to be;
// a table whose words do not fit is wider than `available`.
void fit_table_columns(QTextTable& table, qreal available);

// Lays top-level blocks out into the view's document, one after another,
// from a cursor standing in an empty block; each block's spans, objects and
// task markers go to its region.
class MarkdownBuilder {
public:
    MarkdownBuilder(MarkdownView& view, const QTextCursor& cursor);
    // Each returns the first position of what it starts.
    // An empty block of the given height standing in for blocks not laid out.
    int placeholder(qreal height);
    // A top-level block from its node, parsed from `tree`; the front matter
    // and a block without a node come from the view's text. A block parsed
    // only in part (`cut`) ends in the note that it was cut short.
    int region(MarkdownView::Region& region, const markdown::MarkdownBlock& source, cmark_node* node,
        const markdown::MarkdownTree* tree, bool cut = false);
    // An empty block left unused at the end takes no room.
    void finish();

private:
    struct Container {
        qreal left_margin = 0;
        QColor colour;
        QList<QVariant> quote_bars; // left offsets of the enclosing quotes' bars
    };

    // A list being laid out: its entries are made with its first item.
    struct OpenList {
        QTextListFormat format;
        bool own_numbers = false; // written out, not counted by the layout
        QTextList* entries = nullptr;
    };
    // The table being filled; cells do not hold tables.
    struct OpenTable {
        QTextTable* table = nullptr;
        // Per column: the cells' format with the alignment alone, and with a
        // fixed line height for cells of text alone.
        std::vector<QTextBlockFormat> aligned;
        std::vector<QTextBlockFormat> fixed;
        QTextCharFormat body;
        QTextCharFormat header;
    };
    using Inlines = markdown::BlockInlines<MarkdownBuilder>;

    int begin_region();
    bool over_budget();
    void truncation_note();
    void front_matter();
    void source_text();

    // The blocks, walked as the PDF's are, in the screen's style.
    friend class markdown::BlockWalk<MarkdownBuilder>;
    bool enter_block(cmark_node*) { return !over_budget(); }
    void flat_text(cmark_node* node);
    void paragraph(const Inlines& inlines);
    void heading(int level, const Inlines& inlines);
    void code_block(cmark_node* node, const markdown::CodeBlockShape& code);
    void html_block(cmark_node* node);
    void thematic_break();
    void begin_quote();
    void end_quote();
    void begin_list(const markdown::ListShape& list);
    void end_list(const markdown::ListShape& list);
    void list_item(cmark_node* item, const markdown::ListEntry& entry, const Inlines& first_paragraph);
    void table(cmark_node* node, const markdown::TableShape& shape);
    void table_cell(const markdown::TableCell& cell, const Inlines& inlines);
    void end_table();
    void footnote(int number, const Inlines& first_paragraph);
    void end_footnote();

    // The inlines, walked as the PDF's are, in the screen's style.
    friend class markdown::InlineWalk<MarkdownBuilder>;
    bool enter(cmark_node* node);
    void too_deep(cmark_node* node, const QTextCharFormat& format);
    void text(cmark_node* node, const QTextCharFormat& format);
    void html(cmark_node* node, const QTextCharFormat& format);
    void soft_break(const QTextCharFormat& format);
    void line_break(const QTextCharFormat& format);
    void code(cmark_node* node, const QTextCharFormat& format);
    void image(cmark_node* node, const QTextCharFormat& format);
    void footnote_reference(cmark_node* node, const QTextCharFormat& format);
    static QTextCharFormat emphasis(QTextCharFormat format);
    static QTextCharFormat strong(QTextCharFormat format);
    QTextCharFormat link(cmark_node* node, QTextCharFormat format) const;
    static QTextCharFormat strikethrough(QTextCharFormat format);
    void display_math(const CustomNode& node);

    QTextBlockFormat block_format() const;
    QTextCharFormat text_format() const;
    void start_block(const QTextBlockFormat& format, const QTextCharFormat& char_format);
    void leave_frame(class QTextFrame* frame);
    void record_span(cmark_node* node, int doc_start);
    int add_object(MarkdownView::ObjectItem item);
    std::string_view cut_to_room(std::string_view text);
    QString capped(std::string_view text);
    bool insert_custom(const CustomNode& node, const QTextCharFormat& format, bool block);
    std::optional<CustomNode> map_node(const MarkdownNode& node) const;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> task_marker_range(cmark_node* item) const;
    void set_pixel_size(QTextCharFormat& format, qreal pixels) const;
    qreal pixel_size(const QTextCharFormat& format) const;
    QString code_family() const;

    MarkdownView& view_;
    QTextDocument* document_;
    const markdown::MarkdownTree* tree_ = nullptr;
    MarkdownView::Region* region_ = nullptr;
    const markdown::MarkdownBlock* source_ = nullptr;
    int region_start_ = 0; // the region's first position
    bool truncated_ = false;
    int inlines_ = 0; // inlines of the region met so far
    const MarkdownStyle& style_;
    QTextCursor cursor_;
    bool fresh_ = true; // the cursor's block is empty and unused
    std::vector<Container> containers_;
    std::vector<OpenList> lists_;
    OpenTable table_;
    qreal dpi_ = 96;
};

} // namespace scrivlet::preview
