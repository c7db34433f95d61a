#include "src/export/paper_document.h"

#include "src/export/embedded_files.h"
#include "src/export/pdf_paper.h"
#include "src/kit/utf8_text.h"
#include "src/markup/markdown/inline_walk.h"
#include "src/markup/markdown/markdown_parser.h"
#include "src/markup/markdown/math_syntax.h"
#include "src/markup/table_metrics.h"

#include <cmark-gfm-core-extensions.h>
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
    void blocks(cmark_node* parent, int depth);

private:
    struct Context {
        int list_depth = 0;
        int quote_level = 0;
    };

    void block(cmark_node* node, int depth);
    void paragraph(cmark_node* node, int depth);
    void heading(cmark_node* node);
    void code_block(std::string_view code);
    void list(cmark_node* node, int depth);
    void item(cmark_node* node, int depth);
    void table(cmark_node* node);
    void thematic_break();
    void footnote(cmark_node* node, int depth);
    void flat_text(cmark_node* node);

    // The inlines, walked as the preview's are, in the paper's style.
    friend class markdown::InlineWalk<PaperBuilder>;
    void inlines(cmark_node* parent, const QTextCharFormat& format, int depth);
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
    Context context_;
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
    if (context_.quote_level > 0)
        format.setProperty(QTextFormat::BlockQuoteLevel, context_.quote_level);
    if (context_.list_depth > 0)
        format.setIndent(context_.list_depth);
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
    code_block(lines);
    for (QTextBlock block = document_.findBlockByNumber(first); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        format.setProperty(front_matter_property, true);
        QTextCursor(block).setBlockFormat(format);
    }
}

void PaperBuilder::blocks(cmark_node* parent, int depth)
{
    for (cmark_node* child = cmark_node_first_child(parent); child; child = cmark_node_next(child))
        block(child, depth);
}

void PaperBuilder::block(cmark_node* node, int depth)
{
    if (depth > max_nesting) {
        flat_text(node);
        return;
    }
    if (markdown::extension_node(node) == markdown::ExtensionNode::Table) {
        table(node);
        return;
    }
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH: paragraph(node, depth); return;
    case CMARK_NODE_HEADING: heading(node); return;
    case CMARK_NODE_CODE_BLOCK: code_block(literal(node)); return;
    case CMARK_NODE_HTML_BLOCK: {
        // Raw HTML shows as the text it is, as on the exported page.
        start_block(block_format(), body_);
        QString html = from_utf8(literal(node));
        if (html.endsWith(QLatin1Char('\n')))
            html.chop(1);
        cursor_.insertText(with_line_separators(html), body_);
        return;
    }
    case CMARK_NODE_BLOCK_QUOTE: {
        const Context outer = context_;
        ++context_.quote_level;
        blocks(node, depth + 1);
        context_ = outer;
        return;
    }
    case CMARK_NODE_LIST: list(node, depth); return;
    case CMARK_NODE_THEMATIC_BREAK: thematic_break(); return;
    case CMARK_NODE_FOOTNOTE_DEFINITION: footnote(node, depth); return;
    default: blocks(node, depth + 1); return;
    }
}

void PaperBuilder::paragraph(cmark_node* node, int depth)
{
    start_block(block_format(), body_);
    inlines(node, body_, depth);
}

void PaperBuilder::heading(cmark_node* node)
{
    const int level = std::clamp(cmark_node_get_heading_level(node), 1, 6);
    const double size = heading_em[static_cast<std::size_t>(level - 1)];
    QTextBlockFormat format = block_format(0.4 * size);
    format.setTopMargin(size * em_);
    format.setLineHeight(heading_line_height_factor * 100, QTextBlockFormat::ProportionalHeight);
    format.setHeadingLevel(level);
    QTextCharFormat characters = body_;
    characters.setFontPointSize(size * measures_.body_point_size);
    characters.setFontWeight(QFont::Bold);
    start_block(format, characters);
    inlines(node, characters, 0);
}

// One block per line of code, all of one box: the layout moves a line to
// the next page only as a whole block.
void PaperBuilder::code_block(std::string_view code)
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

void PaperBuilder::list(cmark_node* node, int depth)
{
    QTextListFormat format;
    const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
    format.setStyle(ordered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
    format.setIndent(context_.list_depth + 1);
    format.setNumberSuffix(
        cmark_node_get_list_delim(node) == CMARK_PAREN_DELIM ? QStringLiteral(")") : QStringLiteral("."));
    const Context outer = context_;
    ++context_.list_depth;
    const bool tight = cmark_node_get_list_tight(node) != 0;
    QTextList* entries = nullptr;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        // The item's first block belongs to the list; the list takes its own
        // indent, not the block's.
        QTextBlockFormat entry = block_format(tight ? 0.25 : paragraph_gap_em);
        entry.setIndent(0);
        start_block(entry, body_);
        if (!entries)
            entries = cursor_.createList(format);
        else
            entries->add(cursor_.block());
        item(child, depth + 1);
    }
    context_ = outer;
    // The space after a tight list is that of a paragraph.
    if (tight && !fresh_) {
        QTextBlockFormat last = cursor_.blockFormat();
        last.setBottomMargin(std::max(last.bottomMargin(), paragraph_gap_em * em_));
        cursor_.setBlockFormat(last);
    }
}

void PaperBuilder::item(cmark_node* node, int depth)
{
    if (markdown::is_task_item(node)) {
        QTextBlockFormat format = cursor_.blockFormat();
        format.setMarker(markdown::is_checked_task(node) ? QTextBlockFormat::MarkerType::Checked
                                                         : QTextBlockFormat::MarkerType::Unchecked);
        cursor_.setBlockFormat(format);
    }
    cmark_node* child = cmark_node_first_child(node);
    // The first paragraph fills the entry; later blocks follow below it.
    if (child && cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH) {
        inlines(child, body_, depth);
        child = cmark_node_next(child);
    }
    for (; child; child = cmark_node_next(child))
        block(child, depth);
}

void PaperBuilder::table(cmark_node* node)
{
    const int columns = std::max<int>(1, cmark_gfm_extensions_get_table_columns(node));
    int rows = 0;
    for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row))
        ++rows;
    if (rows == 0)
        return;
    const std::uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);

    // The decorations draw the rules, one between neighbouring cells: the
    // layout's own would stretch the last row on a page down to its foot.
    // The header row comes again at the top of each page the table reaches.
    QTextTableFormat format;
    format.setBorder(0);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setHeaderRowCount(markdown::is_header_row(cmark_node_first_child(node)) ? 1 : 0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setTopMargin(table_gap_em * em_);
    format.setBottomMargin(table_gap_em * em_);
    if (!fresh_)
        cursor_.insertBlock(block_format(0), body_);
    QTextTable* table = cursor_.insertTable(rows, columns, format);

    std::vector<QTextBlockFormat> aligned(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        const char alignment = alignments ? static_cast<char>(alignments[column]) : 0;
        QTextBlockFormat& cell_block = aligned[static_cast<std::size_t>(column)];
        cell_block.setLineHeight(line_height_factor * em_, QTextBlockFormat::MinimumHeight);
        cell_block.setAlignment(alignment == 'c' ? Qt::AlignHCenter
                : alignment == 'r'               ? Qt::AlignRight
                                                 : Qt::AlignLeft);
    }
    QTextTableCellFormat cell_format;
    cell_format.setTopPadding(table_metrics::print_cell_padding_vertical_em * em_);
    cell_format.setBottomPadding(table_metrics::print_cell_padding_vertical_em * em_);
    cell_format.setLeftPadding(table_metrics::print_cell_padding_horizontal_em * em_);
    cell_format.setRightPadding(table_metrics::print_cell_padding_horizontal_em * em_);
    QTextTableCellFormat header_cell = cell_format;
    header_cell.setBackground(paper_colours.code_background);
    QTextCharFormat header_text = body_;
    header_text.setFontWeight(table_metrics::header_weight);

    const Context outer = context_;
    context_ = {};
    int row_index = 0;
    for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row), ++row_index) {
        const bool header = markdown::is_header_row(row);
        int column = 0;
        for (cmark_node* cell = cmark_node_first_child(row); cell && column < columns;
             cell = cmark_node_next(cell), ++column) {
            QTextTableCell table_cell = table->cellAt(row_index, column);
            cursor_ = table_cell.firstCursorPosition();
            const QTextCharFormat& text = header ? header_text : body_;
            cursor_.setBlockFormat(aligned[static_cast<std::size_t>(column)]);
            inline_block_ = aligned[static_cast<std::size_t>(column)];
            after_display_ = false;
            inlines(cell, text, 0);
            // Last: the cell's format is the character format its first
            // block starts with.
            table_cell.setFormat(header ? header_cell : cell_format);
        }
        for (; column < columns; ++column)
            table->cellAt(row_index, column).setFormat(header ? header_cell : cell_format);
    }
    context_ = outer;
    cursor_.setPosition(table->lastPosition() + 1);
    fresh_ = false;
}

void PaperBuilder::thematic_break()
{
    QTextBlockFormat format = block_format();
    format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
    start_block(format, body_);
}

// The parser moves the definitions to the end in the order of their first
// reference, so the notes' numbers follow the references' numbers.
void PaperBuilder::footnote(cmark_node* node, int depth)
{
    if (footnotes_ == 0)
        thematic_break();
    QTextCharFormat note = body_;
    note.setFontPointSize(footnote_em * measures_.body_point_size);
    note.setForeground(paper_colours.muted);
    start_block(block_format(), note);
    cursor_.insertText(QStringLiteral("[%1] ").arg(++footnotes_), note);
    cmark_node* child = cmark_node_first_child(node);
    // The definition's first paragraph goes on after its number.
    if (child && cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH) {
        inlines(child, note, depth + 1);
        child = cmark_node_next(child);
    }
    for (; child; child = cmark_node_next(child))
        block(child, depth + 1);
}

void PaperBuilder::flat_text(cmark_node* node)
{
    start_block(block_format(), body_);
    cursor_.insertText(plain_text(node), body_);
}

void PaperBuilder::inlines(cmark_node* parent, const QTextCharFormat& format, int depth)
{
    markdown::InlineWalk<PaperBuilder>::children(parent, format, depth, max_nesting, *this);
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
    builder.blocks(root, 0);
}

} // namespace scrivlet::exporting
