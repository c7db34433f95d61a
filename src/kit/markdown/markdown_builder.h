#pragma once

#include "src/kit/markdown/markdown_tree.h"
#include "src/kit/markdown/markdown_view.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QVariant>

namespace scrivlet::kit {

// Text format properties the view reads back.
enum MarkdownFormatProperty {
    object_index_property = QTextFormat::UserProperty + 1,
    link_target_property,
    heading_level_property,
    code_block_property, // on code blocks: the left margin of their box
    quote_bars_property, // inside block quotes: the left offsets of their bars
};
constexpr int markdown_object_type = QTextFormat::UserObject + 1;

// Lays one parsed text out into the view's document, filling the view's
// object, source-span and task tables.
class MarkdownBuilder {
public:
    MarkdownBuilder(MarkdownView& view, const MarkdownTree& tree, QTextDocument* document);
    // Lays out the top-level blocks from `first` on (the front matter counts
    // as the first block), after the view's kept blocks, recording where
    // each one starts.
    void build(std::size_t first = 0);

    // The top-level blocks of a tree with their source ranges, in order.
    static std::vector<std::pair<std::uint64_t, std::uint64_t>> top_level_ranges(const MarkdownTree& tree);

private:
    struct Container {
        qreal left_margin = 0;
        QColor colour;
        QList<QVariant> quote_bars; // left offsets of the enclosing quotes' bars
    };

    void begin_top_level_block(std::uint64_t source_start, std::uint64_t source_end);
    void blocks(cmark_node* parent, int depth);
    void block(cmark_node* node, int depth);
    void paragraph(cmark_node* node, int depth);
    void heading(cmark_node* node);
    void code_block(cmark_node* node);
    void block_quote(cmark_node* node, int depth);
    void list(cmark_node* node, int depth);
    void item(cmark_node* node, int depth);
    void table(cmark_node* node);
    void thematic_break();
    void footnote(cmark_node* node, int depth);
    void front_matter();
    void flat_text(cmark_node* node);

    void inlines(cmark_node* parent, const QTextCharFormat& format, int depth);
    void inline_node(cmark_node* node, const QTextCharFormat& format, int depth);
    void code_span(cmark_node* node, const QTextCharFormat& format);
    void display_math(const CustomNode& node);

    QTextBlockFormat block_format() const;
    QTextCharFormat text_format() const;
    void start_block(const QTextBlockFormat& format, const QTextCharFormat& char_format);
    void leave_frame(class QTextFrame* frame);
    void record_span(cmark_node* node, int doc_start);
    bool insert_custom(const CustomNode& node, const QTextCharFormat& format, bool block);
    std::optional<CustomNode> map_node(const MarkdownNode& node) const;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> task_marker_range(cmark_node* item) const;
    void set_pixel_size(QTextCharFormat& format, qreal pixels) const;
    qreal pixel_size(const QTextCharFormat& format) const;
    QString code_family() const;

    MarkdownView& view_;
    QTextDocument* document_;
    const MarkdownTree& tree_;
    const MarkdownStyle& style_;
    QTextCursor cursor_;
    bool fresh_ = true;  // the cursor's block is empty and unused
    std::vector<Container> containers_;
    int list_depth_ = 0;
    int footnotes_ = 0; // definitions so far; cmark orders them by first reference
    qreal dpi_ = 96;
};

} // namespace scrivlet::kit
