#include "src/export/paper_document.h"

#include "src/export/embedded_files.h"
#include "src/export/pdf_paper.h"
#include "src/kit/utf8_text.h"
#include "src/markup/markdown/block_walk.h"
#include "src/markup/markdown/markdown_parser.h"
#include "src/markup/markdown/math_syntax.h"
#include "src/markup/table_metrics.h"
#include "src/preview/markdown/cell_alignment.h"

#include <cmark-gfm.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <array>
#include <vector>

namespace scrivlet::exporting {
namespace {

// Deeper blocks and inlines are written as their text: each level is a
// frame of the walk's recursion.
constexpr int max_nesting = 32;

// Line heights in times the fonts' own lines; in a table cell, at least
// times the text's size, as the page's line-height: the factor on a CJK
// font's tall lines would make every row half as high again.
constexpr double line_height_factor = 1.7;
constexpr double heading_line_height_factor = 1.3;
// Block spacing in ems of the body text, as the exported page has it.
constexpr double paragraph_gap_em = 0.75;
constexpr double table_gap_em = 0.8;
// Heading sizes in ems of the body text, h1 to h6.
constexpr std::array<double, 6> heading_em{2.0, 1.5, 1.25, 1.0, 0.875, 0.85};
constexpr double footnote_em = 0.875;

using kit::from_utf8;

std::string_view literal(cmark_node* node)
{
    const char* text = cmark_node_get_literal(node);
    return text ? std::string_view(text) : std::string_view();
}

// Lines kept apart inside one block: each block is one box or paragraph.
QString with_line_separators(QString text)
{
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

// Everything an inline or block subtree says, without recursion.
QString plain_text(cmark_node* node)
{
    std::string text;
    cmark_iter* iter = cmark_iter_new(node);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* current = cmark_iter_get_node(iter);
        const int type = cmark_node_get_type(current);
        if (event == CMARK_EVENT_EXIT) {
            if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING)
                text += ' ';
            continue;
        }
        if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK)
            text += ' ';
        else if (markdown::is_math(current))
            text += markdown::math_source(current);
        else
            text += literal(current);
    }
    cmark_iter_free(iter);
    return from_utf8(text);
}

class PaperBuilder {
public:
    PaperBuilder(QTextDocument& document, const QHash<QString, QImage>& images, const PaperMeasures& measures)
        : document_(document),
          images_(images),
          measures_(measures),
          em_(measures.body_point_size * format_pixels_per_point),
          cursor_(&document)
    {
        body_.setFontPointSize(measures.body_point_size);
        body_.setForeground(paper_colours.text);
        mono_ = body_;
        mono_.setFontFamilies(measures.mono);
        mono_.setFontFixedPitch(true);
    }

    void front_matter(const std::string& lines);
    void blocks(cmark_node* root);

private:
    using Inlines = markdown::BlockInlines<PaperBuilder>;

    // The blocks, walked as the preview's are, in the paper's style.
    friend class markdown::BlockWalk<PaperBuilder>;
    static bool enter_block(cmark_node*) { return true; }
    void flat_text(cmark_node* node);
    void paragraph(const Inlines& inlines);
    void heading(int level, const Inlines& inlines);
    void code_block(cmark_node*, const markdown::CodeBlockShape& code) { code_lines(code.code); }
    void html_block(cmark_node* node);
    void thematic_break();
    void begin_quote() { ++quote_level_; }
    void end_quote() { --quote_level_; }
    void begin_list(const markdown::ListShape& list);
    void end_list(const markdown::ListShape& list);
    void list_item(cmark_node* item, const markdown::ListEntry& entry, const Inlines& first_paragraph);
    void table(cmark_node* node, const markdown::TableShape& shape);
    void table_cell(const markdown::TableCell& cell, const Inlines& inlines);
    void end_table();
    void footnote(int number, const Inlines& first_paragraph);
    static void end_footnote() {}
    void code_lines(std::string_view code);

    // The inlines, walked as the preview's are, in the paper's style.
    friend class markdown::InlineWalk<PaperBuilder>;
    static bool enter(cmark_node*) { return true; }
    void too_deep(cmark_node* node, const QTextCharFormat& format) { insert(plain_text(node), format); }
    void text(cmark_node* node, const QTextCharFormat& format) { insert(from_utf8(literal(node)), format); }
    void html(cmark_node* node, const QTextCharFormat& format) { text(node, format); }
    void soft_break(const QTextCharFormat& format) { insert(QStringLiteral(" "), format); }
    void line_break(const QTextCharFormat& format) { insert(QString(QChar::LineSeparator), format); }
    void code(cmark_node* node, const QTextCharFormat& format);
    void image(cmark_node* node, const QTextCharFormat& format);
    void footnote_reference(cmark_node* node, const QTextCharFormat& format);
    static QTextCharFormat emphasis(QTextCharFormat format);
    static QTextCharFormat strong(QTextCharFormat format);
    static QTextCharFormat link(cmark_node* node, QTextCharFormat format);
    static QTextCharFormat strikethrough(QTextCharFormat format);
    void display_math(std::string_view source);
    void insert(const QString& text, const QTextCharFormat& format);

    QTextBlockFormat block_format(double bottom_em = paragraph_gap_em) const;
    void start_block(const QTextBlockFormat& format, const QTextCharFormat& characters);

    QTextDocument& document_;
    const QHash<QString, QImage>& images_;
    const PaperMeasures& measures_;
    const double em_; // the body text's size in format pixels
    QTextCursor cursor_;
    QTextCharFormat body_;
    QTextCharFormat mono_;
    int quote_level_ = 0;
    // The lists around the block being written, innermost last.
    struct OpenList {
        QTextListFormat format;
        bool tight = false;
        bool own_numbers = false; // the numbers are written out
        QTextList* entries = nullptr; // made with the first item
    };
    std::vector<OpenList> lists_;
    // The table being filled: cells do not hold tables.
    QTextTable* table_ = nullptr;
    std::vector<QTextBlockFormat> cell_blocks_; // one per column
    QTextTableCellFormat body_cell_;
    QTextTableCellFormat header_cell_;
    QTextCharFormat header_text_;
    // The document's first block is empty and taken by the first block.
    bool fresh_ = true;
    // Inline content after a display formula goes on in a block of its own.
    bool after_display_ = false;
    QTextBlockFormat inline_block_;
    int footnotes_ = 0;
    int code_boxes_ = 0;
    int images_added_ = 0;
};

QTextBlockFormat PaperBuilder::block_format(double bottom_em) const
{
    QTextBlockFormat format;
    format.setLineHeight(line_height_factor * 100, QTextBlockFormat::ProportionalHeight);
    format.setBottomMargin(bottom_em * em_);
    if (quote_level_ > 0)
        format.setProperty(QTextFormat::BlockQuoteLevel, quote_level_);
    if (!lists_.empty())
        format.setIndent(static_cast<int>(lists_.size()));
    return format;
}

void PaperBuilder::start_block(const QTextBlockFormat& format, const QTextCharFormat& characters)
{
    if (fresh_) {
        cursor_.setBlockFormat(format);
        cursor_.setBlockCharFormat(characters);
    } else {
        cursor_.insertBlock(format, characters);
    }
    fresh_ = false;
    after_display_ = false;
    inline_block_ = format;
}

void PaperBuilder::front_matter(const std::string& lines)
{
    const int first = cursor_.block().blockNumber() + (fresh_ ? 0 : 1);
    code_lines(lines);
    for (QTextBlock block = document_.findBlockByNumber(first); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        format.setProperty(front_matter_property, true);
        QTextCursor(block).setBlockFormat(format);
    }
}

void PaperBuilder::blocks(cmark_node* root)
{
    markdown::BlockWalk<PaperBuilder>(*this, {max_nesting}).children(root, 0);
}

void PaperBuilder::paragraph(const Inlines& inlines)
{
    start_block(block_format(), body_);
    inlines(body_);
}

void PaperBuilder::heading(int level, const Inlines& inlines)
{
    const double size = heading_em[static_cast<std::size_t>(level - 1)];
    QTextBlockFormat format = block_format(0.4 * size);
    format.setTopMargin(size * em_);
    format.setLineHeight(heading_line_height_factor * 100, QTextBlockFormat::ProportionalHeight);
    format.setHeadingLevel(level);
    QTextCharFormat characters = body_;
    characters.setFontPointSize(size * measures_.body_point_size);
    characters.setFontWeight(QFont::Bold);
    start_block(format, characters);
    inlines(characters);
}

// Raw HTML shows as the text it is, as on the exported page.
void PaperBuilder::html_block(cmark_node* node)
{
    start_block(block_format(), body_);
    QString html = from_utf8(literal(node));
    if (html.endsWith(QLatin1Char('\n')))
        html.chop(1);
    cursor_.insertText(with_line_separators(html), body_);
}

// One block per line of code, all of one box: the layout moves a line to
// the next page only as a whole block.
void PaperBuilder::code_lines(std::string_view code)
{
    QTextBlockFormat format = block_format(0);
    // Marks the block as code for the decorations; print has no colours.
    format.setProperty(QTextFormat::BlockCodeLanguage, QString());
    format.setProperty(code_box_property, ++code_boxes_);
    format.setNonBreakableLines(true);
    if (code.ends_with('\n'))
        code.remove_suffix(1);
    for (std::size_t at = 0;;) {
        const std::size_t end = std::min(code.find('\n', at), code.size());
        start_block(format, mono_);
        cursor_.insertText(from_utf8(code.substr(at, end - at)), mono_);
        if (end == code.size())
            return;
        at = end + 1;
    }
}

void PaperBuilder::begin_list(const markdown::ListShape& list)
{
    QTextListFormat format;
    format.setStyle(list.ordered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
    format.setIndent(list.level + 1);
    format.setNumberSuffix(QString(QLatin1Char(list.delimiter)));
    // This Qt numbers every list from 1; other starts are written out.
    const bool own_numbers = list.ordered && list.start != 1;
    if (own_numbers)
        format.setStyle(QTextListFormat::ListStyleUndefined);
    lists_.push_back({format, list.tight, own_numbers, nullptr});
}

void PaperBuilder::end_list(const markdown::ListShape& list)
{
    lists_.pop_back();
    // The space after a tight list is that of a paragraph.
    if (list.tight && !fresh_) {
        QTextBlockFormat last = cursor_.blockFormat();
        last.setBottomMargin(std::max(last.bottomMargin(), paragraph_gap_em * em_));
        cursor_.setBlockFormat(last);
    }
}

// The first paragraph fills the entry; later blocks follow below it.
void PaperBuilder::list_item(cmark_node*, const markdown::ListEntry& entry, const Inlines& first_paragraph)
{
    OpenList& list = lists_.back();
    // The item's first block belongs to the list; the list takes its own
    // indent, not the block's.
    QTextBlockFormat format = block_format(list.tight ? 0.25 : paragraph_gap_em);
    format.setIndent(0);
    if (entry.task != markdown::ListEntry::Task::None)
        format.setMarker(entry.task == markdown::ListEntry::Task::Done ? QTextBlockFormat::MarkerType::Checked
                                                                       : QTextBlockFormat::MarkerType::Unchecked);
    start_block(format, body_);
    if (!list.entries)
        list.entries = cursor_.createList(list.format);
    else
        list.entries->add(cursor_.block());
    if (list.own_numbers)
        cursor_.insertText(QString::number(entry.number) + list.format.numberSuffix() + QLatin1Char(' '), body_);
    first_paragraph(body_);
}

void PaperBuilder::table(cmark_node*, const markdown::TableShape& shape)
{
    // The decorations draw the rules, one between neighbouring cells: the
    // layout's own would stretch the last row on a page down to its foot.
    // The header row comes again at the top of each page the table reaches.
    QTextTableFormat format;
    format.setBorder(0);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setHeaderRowCount(shape.header_row ? 1 : 0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setTopMargin(table_gap_em * em_);
    format.setBottomMargin(table_gap_em * em_);
    if (!fresh_)
        cursor_.insertBlock(block_format(0), body_);
    table_ = cursor_.insertTable(shape.rows, shape.columns, format);

    cell_blocks_.clear();
    for (const markdown::CellAlignment alignment : shape.alignments) {
        QTextBlockFormat& cell_block = cell_blocks_.emplace_back();
        cell_block.setLineHeight(line_height_factor * em_, QTextBlockFormat::MinimumHeight);
        cell_block.setAlignment(preview::qt_alignment(alignment));
    }
    body_cell_ = QTextTableCellFormat();
    body_cell_.setTopPadding(table_metrics::print_cell_padding_vertical_em * em_);
    body_cell_.setBottomPadding(table_metrics::print_cell_padding_vertical_em * em_);
    body_cell_.setLeftPadding(table_metrics::print_cell_padding_horizontal_em * em_);
    body_cell_.setRightPadding(table_metrics::print_cell_padding_horizontal_em * em_);
    header_cell_ = body_cell_;
    header_cell_.setBackground(paper_colours.code_background);
    header_text_ = body_;
    header_text_.setFontWeight(table_metrics::header_weight);
}

void PaperBuilder::table_cell(const markdown::TableCell& cell, const Inlines& inlines)
{
    QTextTableCell table_cell = table_->cellAt(cell.row, cell.column);
    cursor_ = table_cell.firstCursorPosition();
    const QTextBlockFormat& block = cell_blocks_[static_cast<std::size_t>(cell.column)];
    cursor_.setBlockFormat(block);
    inline_block_ = block;
    after_display_ = false;
    inlines(cell.header ? header_text_ : body_);
    // Last: the cell's format is the character format its first block
    // starts with.
    table_cell.setFormat(cell.header ? header_cell_ : body_cell_);
}

void PaperBuilder::end_table()
{
    cursor_.setPosition(table_->lastPosition() + 1);
    fresh_ = false;
    table_ = nullptr;
}

void PaperBuilder::thematic_break()
{
    QTextBlockFormat format = block_format();
    format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
    start_block(format, body_);
}

// The definition's first paragraph goes on after its number.
void PaperBuilder::footnote(int number, const Inlines& first_paragraph)
{
    QTextCharFormat note = body_;
    note.setFontPointSize(footnote_em * measures_.body_point_size);
    note.setForeground(paper_colours.muted);
    start_block(block_format(), note);
    cursor_.insertText(QStringLiteral("[%1] ").arg(number), note);
    first_paragraph(note);
}

void PaperBuilder::flat_text(cmark_node* node)
{
    start_block(block_format(), body_);
    cursor_.insertText(plain_text(node), body_);
}

void PaperBuilder::insert(const QString& text, const QTextCharFormat& format)
{
    if (after_display_) {
        cursor_.insertBlock(inline_block_, format);
        after_display_ = false;
    }
    cursor_.insertText(text, format);
}

void PaperBuilder::code(cmark_node* node, const QTextCharFormat& format)
{
    QTextCharFormat code = mono_;
    code.setFontPointSize(format.fontPointSize());
    if (markdown::is_math(node)) {
        const std::string_view source = markdown::math_source(node);
        if (markdown::is_display_math(node))
            display_math(source);
        else
            insert(QStringLiteral("$") + from_utf8(source) + QStringLiteral("$"), code);
        return;
    }
    code.setFontWeight(format.fontWeight());
    code.setForeground(format.foreground());
    insert(from_utf8(literal(node)), code);
}

void PaperBuilder::footnote_reference(cmark_node* node, const QTextCharFormat& format)
{
    // The parser has replaced the label by the note's number.
    QTextCharFormat mark = format;
    mark.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    mark.setForeground(paper_colours.link);
    insert(QStringLiteral("[%1]").arg(from_utf8(literal(node))), mark);
}

QTextCharFormat PaperBuilder::emphasis(QTextCharFormat format)
{
    format.setFontItalic(true);
    return format;
}

QTextCharFormat PaperBuilder::strong(QTextCharFormat format)
{
    format.setFontWeight(QFont::Bold);
    return format;
}

QTextCharFormat PaperBuilder::link(cmark_node* node, QTextCharFormat format)
{
    const char* url = cmark_node_get_url(node);
    const std::string_view address = url ? url : "";
    format.setForeground(paper_colours.link);
    format.setFontUnderline(true);
    if (!address.empty() && !is_script_address(address)) {
        format.setAnchor(true);
        format.setAnchorHref(from_utf8(address));
    }
    return format;
}

QTextCharFormat PaperBuilder::strikethrough(QTextCharFormat format)
{
    format.setFontStrikeOut(true);
    return format;
}

void PaperBuilder::image(cmark_node* node, const QTextCharFormat& format)
{
    const char* url = cmark_node_get_url(node);
    const QString address = QString::fromUtf8(url ? url : "");
    QTextImageFormat picture;
    picture.merge(format);
    picture.setProperty(QTextFormat::ImageAltText, plain_text(node).simplified());
    const auto found = images_.constFind(address);
    if (found == images_.cend()) {
        insert(QString(QChar::ObjectReplacementCharacter), missing_image_format(picture));
        return;
    }
    // Each image by a name of its own: an address is no file to look up.
    const QUrl name(QStringLiteral("scrivlet-image:%1").arg(++images_added_));
    document_.addResource(QTextDocument::ImageResource, name, *found);
    const double room = measures_.content_width;
    const double scale = found->width() > room && room > 0 ? room / found->width() : 1.0;
    picture.setName(name.toString());
    picture.setWidth(found->width() * scale);
    picture.setHeight(found->height() * scale);
    insert(QString(QChar::ObjectReplacementCharacter), picture);
}

// A display formula shows its source as written on lines of its own,
// centred, as the preview places the rendered formula.
void PaperBuilder::display_math(std::string_view source)
{
    QTextBlockFormat format = inline_block_;
    format.setAlignment(Qt::AlignHCenter);
    if (cursor_.atBlockStart() && !after_display_)
        cursor_.setBlockFormat(format);
    else
        cursor_.insertBlock(format, mono_);
    cursor_.insertText(with_line_separators(QStringLiteral("$$") + from_utf8(source) + QStringLiteral("$$")), mono_);
    after_display_ = true;
}

} // namespace

void build_paper_document(QTextDocument& document, cmark_node* root, const std::optional<std::string>& front_matter,
    const QHash<QString, QImage>& images, const PaperMeasures& measures)
{
    PaperBuilder builder(document, images, measures);
    if (front_matter)
        builder.front_matter(*front_matter);
    builder.blocks(root);
}

} // namespace scrivlet::exporting
