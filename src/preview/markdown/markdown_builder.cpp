/*
 * Writes parsed Markdown into a QTextDocument through one cursor, one top-level block (a region)
 * at a time. region() hands the syntax tree to a BlockWalk, which calls back into the block and
 * inline methods here; images and custom nodes leave a placeholder character in the text and an
 * item with the view. The stack in containers_ gives the next block its margin, quote bars and
 * colour. fresh_ tells that the cursor stands in an empty block which the next one takes over
 * instead of opening another. A region's share of characters and inlines is counted from
 * region_start_, and a note marks what was cut.
 */
#include "src/preview/markdown/markdown_builder.h"
#include "src/kit/utf8_text.h"

#include "src/markup/markdown/block_walk.h"
#include "src/markup/markdown/markdown_parser.h"
#include "src/markup/table_metrics.h"
#include "src/preview/markdown/cell_alignment.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

namespace scrivlet::preview {
namespace {

// Indents add up with nesting: a quote inside a list item starts its text at 26 + 18 = 44.
constexpr qreal quote_indent = 18;
constexpr qreal list_indent = 26;

// The view points into the node's own memory, so it must not outlive the tree. A node without text
// gives an empty view.
std::string_view literal(cmark_node* node)
{
    const char* text = cmark_node_get_literal(node);
    return text ? std::string_view(text) : std::string_view();
}

// A table cell's lines, in ems: room for the tallest script's glyphs.
constexpr qreal table_line_height = 1.5;

// cmark answers null for a node without text.
QString from_utf8(const char* text)
{
    return kit::from_utf8(text ? text : "");
}

// Whether an inline subtree holds a node that may become an object or a
// block of its own: an image or a formula.
bool may_hold_object(cmark_node* node)
{
    cmark_iter* iter = cmark_iter_new(node);
    bool found = false;
    // `!found` is tested before the iterator moves on, so the search ends at the first hit.
    for (cmark_event_type event; !found && (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* current = cmark_iter_get_node(iter);
        const int type = cmark_node_get_type(current);
        found = event != CMARK_EVENT_EXIT
            && (type == CMARK_NODE_IMAGE
                || (type == CMARK_NODE_CODE && markdown::math_kind(current) != markdown::MathKind::None));
    }
    cmark_iter_free(iter);
    return found;
}

// Everything a subtree says, for content below the nesting cap.
std::string plain_text(cmark_node* node)
{
    // A space after each paragraph, heading and line break keeps neighbouring words apart: two
    // paragraphs "a" and "b" give "a b ".
    std::string text;
    cmark_iter* iter = cmark_iter_new(node);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* current = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_EXIT) {
            if (cmark_node_get_type(current) == CMARK_NODE_PARAGRAPH
                || cmark_node_get_type(current) == CMARK_NODE_HEADING)
                text += ' ';
            continue;
        }
        if (const char* literal = cmark_node_get_literal(current))
            text += literal;
        if (cmark_node_get_type(current) == CMARK_NODE_SOFTBREAK
            || cmark_node_get_type(current) == CMARK_NODE_LINEBREAK)
            text += ' ';
    }
    cmark_iter_free(iter);
    return text;
}

} // namespace

MarkdownBuilder::MarkdownBuilder(MarkdownView& view, const QTextCursor& cursor)
    : view_(view),
      document_(cursor.document()),
      style_(view.style_),
      cursor_(cursor)
{
    // At least 1, since each conversion between pixels and points divides or multiplies by it. A
    // font of 16 pixels at 96 dpi becomes 12 points.
    dpi_ = std::max(1, view.logicalDpiY());
    QFont font = document_->defaultFont();
    font.setPointSizeF(style_.font_size * 72.0 / dpi_);
    // A new default font lays the whole document out again.
    if (font != document_->defaultFont())
        document_->setDefaultFont(font);
    // The outermost container, at margin 0. The format methods read containers_.back() without a
    // test, so this entry has to stay for the builder's whole life.
    containers_.push_back({0, style_.text, {}});
}

// Adds an empty block of a fixed height and returns its position. The block then counts as used,
// so whatever follows opens another one.
int MarkdownBuilder::placeholder(qreal height)
{
    QTextBlockFormat format;
    format.setLineHeight(std::max<qreal>(0, height), QTextBlockFormat::FixedHeight);
    if (fresh_) {
        cursor_.setBlockFormat(format);
        cursor_.setBlockCharFormat(QTextCharFormat());
    } else {
        cursor_.insertBlock(format, QTextCharFormat());
    }
    fresh_ = false;
    return cursor_.block().position();
}

int MarkdownBuilder::region(MarkdownView::Region& region, const markdown::MarkdownBlock& source, cmark_node* node,
    const markdown::MarkdownTree* tree, bool cut)
{
    tree_ = tree;
    region_ = &region;
    source_ = &source;
    truncated_ = false;
    inlines_ = 0;
    // Sets region_start_, from which the budget and the recorded spans are counted, so it has to
    // come before anything is written.
    const int start = begin_region();
    // A parsed node is walked. Without one, source type 0 means front matter, and any other block
    // falls back to its plain source.
    if (node && tree)
        markdown::BlockWalk<MarkdownBuilder>(*this,
            {MarkdownView::max_nesting, MarkdownView::max_table_rows, source.footnotes_before,
                MarkdownView::max_table_cells})
            .node(node, 0);
    else if (source.type == 0)
        front_matter();
    else
        source_text();
    if (truncated_ || cut)
        truncation_note();
    // Every region owns at least one character, so that it can be replaced.
    if (fresh_ && cursor_.position() == start)
        placeholder(0);
    // Outside a region there is nothing to record into: record_span() and add_object() test this
    // pointer, and it must not outlast the caller's region.
    region_ = nullptr;
    return start;
}

// Closes the document. A block that is still fresh, such as the empty one that follows a table,
// gets height zero so that it shows no gap.
void MarkdownBuilder::finish()
{
    if (fresh_)
        placeholder(0);
}

// Each top-level block starts in an empty block of its own, so that the
// view can later cut the document there. Every kind of block would have
// opened a new one at this point anyway.
int MarkdownBuilder::begin_region()
{
    if (!fresh_) {
        cursor_.insertBlock(block_format(), text_format());
        fresh_ = true;
    }
    region_start_ = cursor_.position();
    return region_start_;
}

// Whether the region has filled its share; later content is left out and
// a note says so.
bool MarkdownBuilder::over_budget()
{
    // Once set, the flag stays until the next region() call, so all later checks in this region
    // answer true too. cut_to_room() sets the same flag when it shortens a text.
    if (cursor_.position() - region_start_ > MarkdownView::max_block_characters
        || inlines_ > MarkdownView::max_block_inlines)
        truncated_ = true;
    return truncated_;
}

void MarkdownBuilder::truncation_note()
{
    // Back to the outermost container, so that the note stands at the left edge without quote
    // bars, whatever is still stacked.
    containers_.resize(1);
    QTextCharFormat format = text_format();
    format.setForeground(style_.muted);
    format.setFontItalic(true);
    start_block(block_format(), format);
    cursor_.insertText(MarkdownView::truncation_note(), format);
}

// ---- blocks ---------------------------------------------------------------

QTextBlockFormat MarkdownBuilder::block_format() const
{
    QTextBlockFormat format;
    // Margin and bars come from the innermost container, which was copied from the one around it
    // and so already includes the outer indents.
    format.setLeftMargin(containers_.back().left_margin);
    format.setBottomMargin(style_.font_size * style_.spacing);
    if (!containers_.back().quote_bars.isEmpty())
        format.setProperty(quote_bars_property, containers_.back().quote_bars);
    // Extra room between lines rather than a factor, so that a tall image
    // or formula does not grow its line by the same factor.
    format.setLineHeight(
        std::max<qreal>(0, style_.line_height - 1.2) * style_.font_size, QTextBlockFormat::LineDistanceHeight);
    return format;
}

QTextCharFormat MarkdownBuilder::text_format() const
{
    QTextCharFormat format;
    format.setForeground(containers_.back().colour);
    set_pixel_size(format, style_.font_size);
    return format;
}

// The one place where ordinary blocks begin: it takes over a fresh block or opens a new one. Code
// that needs the block's position must read it after this call, as the cursor may have moved.
void MarkdownBuilder::start_block(const QTextBlockFormat& format, const QTextCharFormat& char_format)
{
    if (fresh_) {
        cursor_.setBlockFormat(format);
        cursor_.setBlockCharFormat(char_format);
    } else {
        cursor_.insertBlock(format, char_format);
    }
    // Text inserted without a format of its own takes the cursor's current one.
    cursor_.setCharFormat(char_format);
    fresh_ = false;
}

void MarkdownBuilder::leave_frame(QTextFrame* frame)
{
    // The first position behind the frame lies in the block that Qt keeps after a table. That
    // block is empty, hence fresh, and the next block fills it instead of leaving a blank line.
    cursor_.setPosition(frame->lastPosition() + 1);
    fresh_ = true;
}

// Links a node's source range to the document range written for it. `doc_start` is an absolute
// document position and the end is where the cursor stands now, so the call belongs after the
// node's text.
void MarkdownBuilder::record_span(cmark_node* node, int doc_start)
{
    const auto range = tree_ ? tree_->range_of(node) : std::nullopt;
    if (!range || !region_)
        return;
    // Both ranges are stored relative to the region, so they stay right when text before it grows
    // or shrinks. The maximum keeps the unsigned subtraction from wrapping: with a base of 100, a
    // node at 90 to 130 is recorded as 0 to 30.
    const std::uint64_t base = source_->start;
    region_->spans.push_back({std::max(range->first, base) - base, std::max(range->second, base) - base,
        doc_start - region_start_, cursor_.position() - region_start_});
}

void MarkdownBuilder::paragraph(const Inlines& inlines)
{
    const QTextCharFormat format = text_format();
    start_block(block_format(), format);
    // Taken from the block that start_block() has just set up. The inlines may open further blocks
    // for display formulas, and the span then covers those too.
    const int start = cursor_.block().position();
    inlines(format);
    record_span(inlines.node(), start);
}

void MarkdownBuilder::heading(int level, const Inlines& inlines)
{
    // Without a style callback, and for each value it leaves open, the heading takes the body's
    // size, bold weight and no extra bottom margin.
    const HeadingStyle heading =
        style_.heading_style ? style_.heading_style(static_cast<std::uint8_t>(level)) : HeadingStyle{};
    QTextBlockFormat format = block_format();
    format.setTopMargin(style_.font_size * 1.2);
    // Half the usual block spacing, which keeps the heading closer to its own text than to what
    // stands above it: at 16 pixels the top margin is 19.2.
    format.setBottomMargin(heading.bottom_margin.value_or(0) + style_.font_size * style_.spacing * 0.5);
    format.setLineHeight(130, QTextBlockFormat::ProportionalHeight);
    format.setProperty(heading_level_property, level);
    QTextCharFormat char_format = text_format();
    set_pixel_size(char_format, heading.size.value_or(style_.font_size));
    char_format.setFontWeight(heading.weight.value_or(QFont::Bold));
    start_block(format, char_format);
    const int start = cursor_.block().position();
    inlines(char_format);
    record_span(inlines.node(), start);
}

void MarkdownBuilder::code_block(cmark_node* node, const markdown::CodeBlockShape& shape)
{
    const std::string_view language = shape.language;
    std::string_view code = shape.code;
    // Mappers see the block first, with its full code. If none wants it, or insert_custom() finds
    // no renderer or gets no element, nothing has been written yet and the block is laid out as
    // ordinary code below.
    if (const auto custom = map_node({MarkdownNode::Kind::CodeBlock, code, language, shape.fenced})) {
        if (insert_custom(*custom, text_format(), true))
            return;
    }

    // One block per code block, its box painted by the view behind it:
    // frames would make the layout of long documents quadratic.
    QTextBlockFormat block = block_format();
    // The container's margin is the left edge of the painted box and travels in the block's
    // property. The text itself is set in from there by the padding.
    const qreal margin = containers_.back().left_margin;
    block.setLeftMargin(margin + style_.code_block_padding_x);
    block.setRightMargin(style_.code_block_padding_x);
    block.setTopMargin(style_.code_block_padding_y + style_.font_size * 0.25);
    block.setBottomMargin(style_.code_block_padding_y + style_.font_size * style_.spacing);
    block.setLineHeight(0.45 * style_.inline_code_size, QTextBlockFormat::LineDistanceHeight);
    block.setProperty(code_block_property, margin);
    QTextCharFormat base;
    base.setFontFamilies({code_family()});
    set_pixel_size(base, style_.inline_code_size + 0.5);
    base.setForeground(style_.text);
    start_block(block, base);
    const int start = cursor_.position();
    // Colouring a cut code block costs only the part shown.
    code = cut_to_room(code);
    // The highlighter gets the code with its final newline, while the text shown drops it, so that
    // the box has no empty last line. Spans may therefore reach past `shown`.
    std::string_view shown = code;
    if (shown.ends_with('\n'))
        shown.remove_suffix(1);
    // Offsets are UTF-8 bytes into `shown`, not characters. Newlines become line separators, since
    // a real newline would split the code into several blocks and so break up its box.
    auto insert = [&](std::size_t from, std::size_t to, const QTextCharFormat& format) {
        if (to <= from)
            return;
        QString piece = QString::fromUtf8(shown.data() + from, static_cast<qsizetype>(to - from));
        cursor_.insertText(piece.replace(QLatin1Char('\n'), QChar::LineSeparator), format);
    };
    std::size_t at = 0;
    std::optional<std::vector<CodeSpan>> spans;
    if (view_.highlighter_) {
        // The callback captures the view and not this builder, so it does not depend on the
        // builder still being there when the colours are ready.
        spans = view_.highlighter_(language, code, &view_, [&view = view_] { view.recolour_code(); });
        // Shown plain until its language is ready, then laid out again.
        if (!spans && region_)
            region_->uncoloured_code = true;
    }
    if (spans) {
        for (const CodeSpan& span : *spans) {
            // Clamped because a span may end in the newline that was removed from the shown text.
            const std::size_t begin = std::min(span.start, shown.size());
            const std::size_t end = std::min(span.end, shown.size());
            // Spans must come in order. One that starts before the text already written is
            // skipped, and its remaining part follows uncoloured: after 0 to 5, a span 3 to 8 is
            // dropped and bytes 5 to 8 come out in the base format.
            if (begin < at)
                continue;
            insert(at, begin, base);
            QTextCharFormat coloured = base;
            if (span.colour.isValid())
                coloured.setForeground(span.colour);
            insert(begin, end, coloured);
            at = end;
        }
    }
    // The rest behind the last span, or the whole code when there are no spans.
    insert(at, shown.size(), base);
    record_span(node, start);
}

// HTML is not interpreted: its source is shown as muted fixed-width text.
void MarkdownBuilder::html_block(cmark_node* node)
{
    const int start = cursor_.position();
    QTextCharFormat format = text_format();
    format.setForeground(style_.muted);
    format.setFontFamilies({code_family()});
    start_block(block_format(), format);
    QString html = capped(literal(node));
    // The last newline goes and the others become line separators, so the source keeps its lines
    // within a single block.
    if (html.endsWith(QLatin1Char('\n')))
        html.chop(1);
    cursor_.insertText(html.replace(QLatin1Char('\n'), QChar::LineSeparator), format);
    record_span(node, start);
}

void MarkdownBuilder::begin_quote()
{
    // Starts from a copy of the surrounding container, so bars pile up: a quote within a quote has
    // bars at 0 and 18 and its text at 36. Each call needs a matching end_quote(), or later blocks
    // stay indented and muted.
    Container quote = containers_.back();
    quote.quote_bars.push_back(quote.left_margin);
    quote.left_margin += quote_indent;
    quote.colour = style_.muted;
    containers_.push_back(std::move(quote));
}

void MarkdownBuilder::end_quote()
{
    containers_.pop_back();
}

void MarkdownBuilder::begin_list(const markdown::ListShape& list)
{
    static constexpr QTextListFormat::Style bullets[] = {
        QTextListFormat::ListDisc, QTextListFormat::ListCircle, QTextListFormat::ListSquare};
    QTextListFormat format;
    // The bullet shapes repeat after three levels, so level 3 is a disc again.
    format.setStyle(list.ordered ? QTextListFormat::ListDecimal : bullets[list.level % 3]);
    // No indent from Qt's own list layout: the room comes from the left margin added to the
    // container below.
    format.setIndent(0);
    format.setNumberSuffix(QString(QLatin1Char(list.delimiter)));
    // This Qt numbers every list from 1; other starts are written out.
    const bool own_numbers = list.ordered && list.start != 1;
    if (own_numbers)
        format.setStyle(QTextListFormat::ListStyleUndefined);
    // The list object stays null until the first item has a block to create it from.
    lists_.push_back({format, own_numbers, nullptr});
    Container entries = containers_.back();
    entries.left_margin += list_indent;
    containers_.push_back(std::move(entries));
}

void MarkdownBuilder::end_list(const markdown::ListShape&)
{
    containers_.pop_back();
    lists_.pop_back();
}

// Each item starts its own entry; the first paragraph fills it, later
// blocks follow below it.
void MarkdownBuilder::list_item(cmark_node* item, const markdown::ListEntry& entry, const Inlines& first_paragraph)
{
    OpenList& list = lists_.back();
    QTextBlockFormat format = block_format();
    format.setBottomMargin(style_.font_size * 0.25);
    const QTextCharFormat char_format = text_format();
    start_block(format, char_format);
    // The first item creates the Qt list around its block, and later items join that same list.
    // This keeps the numbering going even when other blocks stand between two items.
    if (!list.entries)
        list.entries = cursor_.createList(list.format);
    else
        list.entries->add(cursor_.block());
    if (list.own_numbers)
        cursor_.insertText(QString::number(entry.number) + list.format.numberSuffix() + QLatin1Char(' '), char_format);
    if (entry.task != markdown::ListEntry::Task::None) {
        const bool checked = entry.task == markdown::ListEntry::Task::Done;
        // Read back from the block, because membership in the list is kept in its format. Setting
        // the earlier format again would take the item out of the list.
        format = cursor_.blockFormat();
        format.setMarker(checked ? QTextBlockFormat::MarkerType::Checked : QTextBlockFormat::MarkerType::Unchecked);
        cursor_.setBlockFormat(format);
        // The three properties tie the box to its "[ ]" in the source, with offsets relative to
        // the region's start. If the marker cannot be found the box still shows, but carries no
        // range.
        if (const auto marker = task_marker_range(item); marker && region_) {
            format.setProperty(task_start_property, static_cast<qulonglong>(marker->first - source_->start));
            format.setProperty(task_end_property, static_cast<qulonglong>(marker->second - source_->start));
            format.setProperty(task_checked_property, checked);
            cursor_.setBlockFormat(format);
        }
    }
    // An item without a first paragraph is left with just its marker or number on this line.
    if (!first_paragraph.node())
        return;
    const int start = cursor_.block().position();
    first_paragraph(cursor_.charFormat());
    record_span(first_paragraph.node(), start);
}

namespace {

// The widest piece of the text no line may break, and its widest line.
std::pair<qreal, qreal> text_extent(const QString& text, const QFontMetricsF& metrics)
{
    // Walks the places where a line may break. For "ab cd" the pieces are "ab" and "cd": the first
    // result is the wider of the two, the second the width of the whole "ab cd". Trailing blanks
    // are not counted, and an empty text gives 0 for both.
    qreal least = 0;
    qreal wanted = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    qsizetype from = 0;
    qsizetype line_from = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        qsizetype end = at;
        while (end > from && text.at(end - 1).isSpace())
            --end;
        least = std::max(least, metrics.horizontalAdvance(text.mid(from, end - from)));
        // The selected text of a cell separates its blocks with paragraph separators, so a cell
        // with several blocks is as wide as its widest one.
        const bool line_ends = at == text.size() || text.at(at - 1) == QChar::ParagraphSeparator;
        if (line_ends) {
            wanted = std::max(wanted, metrics.horizontalAdvance(text.mid(line_from, end - line_from)));
            line_from = at;
        }
        from = at;
    }
    return {least, wanted};
}

// Records on the table, for each column, its cells' widest word and line;
// drawings in a cell count for nothing here (the layout keeps their room).
void measure_columns(QTextTable& table, const QFontMetricsF& header, const QFontMetricsF& body)
{
    // One maximum for each column over all rows; the first row is measured in the header's font,
    // since heavier glyphs run wider.
    QList<qreal> least(table.columns(), 0);
    QList<qreal> wanted(table.columns(), 0);
    for (int row = 0; row < table.rows(); ++row) {
        for (int column = 0; column < table.columns(); ++column) {
            const QTextTableCell cell = table.cellAt(row, column);
            QTextCursor cursor = cell.firstCursorPosition();
            cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            QString text = cursor.selectedText();
            text.replace(QChar::ObjectReplacementCharacter, QLatin1Char(' '));
            const auto [word, line] = text_extent(text, row == 0 ? header : body);
            least[column] = std::max(least[column], word);
            wanted[column] = std::max(wanted[column], line);
        }
    }
    // Kept in the table's own format, so that fit_table_columns() can work for another width
    // without measuring the text again.
    QTextTableFormat format = table.format();
    format.setProperty(table_least_property, QVariant::fromValue(least));
    format.setProperty(table_wanted_property, QVariant::fromValue(wanted));
    table.setFormat(format);
}

} // namespace

// Gives each column its least width plus an equal fraction of what it still wants. With edges of
// 10, a frame of 4, least widths 40 and 60 and wanted widths 100 and 260, the sums are 120 and
// 380. At 254 available the room is 130 and the share 130 / 260 = 0.5, so the columns become 80
// and 170 wide.
void fit_table_columns(QTextTable& table, qreal available)
{
    QTextTableFormat format = table.format();
    const auto least = format.property(table_least_property).value<QList<qreal>>();
    const auto wanted = format.property(table_wanted_property).value<QList<qreal>>();
    // A table that measure_columns() has not seen gives empty lists here and keeps its widths.
    if (least.size() != table.columns() || wanted.size() != table.columns())
        return;
    // A cell's padding on both sides, its rules (shared with its neighbours
    // when collapsed), and a pixel against rounding.
    const qreal rules = format.borderCollapse() ? format.border() : 2 * format.border();
    const qreal edges = 2 * format.cellPadding() + rules + 1;
    qreal least_sum = 0;
    qreal wanted_sum = 0;
    for (qsizetype i = 0; i < least.size(); ++i) {
        least_sum += least[i] + edges;
        wanted_sum += std::max(wanted[i], least[i]) + edges;
    }
    // Collapsed outer rules take the room that a table without them is set in by.
    const qreal frame =
        format.leftMargin() + format.rightMargin() + (format.borderCollapse() ? 4 * format.border() : 0);
    // When not even the least widths fit, the room is 0 and the table grows wider than the space
    // rather than break words.
    const qreal room = std::max<qreal>(0, available - frame - least_sum);
    // At most 1, so a small table is not stretched across the page. The test also avoids a
    // division by zero when no column wants more than its least.
    const qreal share = wanted_sum > least_sum ? std::min<qreal>(room / (wanted_sum - least_sum), 1) : 0;
    QList<QTextLength> widths;
    for (qsizetype i = 0; i < least.size(); ++i) {
        const qreal more = std::max(wanted[i], least[i]) - least[i];
        // Rounded down, so that the columns together never pass the space they were given.
        widths.append(QTextLength(QTextLength::FixedLength, std::floor(least[i] + edges + more * share)));
    }
    // Setting a format makes Qt lay the table out again, so unchanged widths stop here.
    if (widths == format.columnWidthConstraints())
        return;
    format.setColumnWidthConstraints(widths);
    table.setFormat(format);
}

void MarkdownBuilder::table(cmark_node*, const markdown::TableShape& shape)
{
    // Rows or cells were left out; the flag makes region() add its note after the table.
    if (shape.cut)
        truncated_ = true;
    QTextTableFormat format;
    format.setCellSpacing(0);
    format.setHeaderRowCount(1);
    const qreal margin = containers_.back().left_margin;
    const qreal bottom = style_.font_size * style_.spacing;
    if (view_.layout_table_rules_) {
        format.setBorder(table_metrics::border_width);
        format.setBorderBrush(style_.border);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellPadding(table_metrics::cell_padding_vertical);
        format.setLeftMargin(margin);
        format.setBottomMargin(bottom);
    } else {
        // Collapsed rules make the layout look up every cell's neighbours
        // for each of its edges, in laying out and in painting: most of a
        // long table's layout time. Without them, cells padded by half a
        // rule more and a table set in by two rules place every cell and
        // every glyph where collapsed rules would; the view draws the rules.
        constexpr qreal rule = table_metrics::border_width;
        format.setBorder(0);
        format.setCellPadding(table_metrics::cell_padding_vertical + rule / 2);
        format.setLeftMargin(margin + 2 * rule);
        format.setRightMargin(2 * rule);
        format.setTopMargin(2 * rule);
        format.setBottomMargin(bottom + 2 * rule);
        // Carries the rule colour to the view and marks the table as one whose rules it has to
        // draw.
        format.setProperty(table_rules_property, style_.border);
    }
    if (!fresh_)
        cursor_.insertBlock(block_format());
    table_.table = cursor_.insertTable(shape.rows, shape.columns, format);

    // The formats are the same for every cell of a column: made once, not
    // for each of a long table's cells.
    table_.aligned.clear();
    table_.fixed.clear();
    for (const markdown::CellAlignment alignment : shape.alignments) {
        QTextBlockFormat& block = table_.aligned.emplace_back();
        block.setAlignment(qt_alignment(alignment));
        // A copy of the aligned format with a fixed line height on top: 24 pixels for text of 16.
        QTextBlockFormat& fixed = table_.fixed.emplace_back(block);
        fixed.setLineHeight(style_.font_size * table_line_height, QTextBlockFormat::FixedHeight);
    }
    table_.body = text_format();
    table_.header = table_.body;
    table_.header.setFontWeight(table_metrics::header_weight);
}

void MarkdownBuilder::table_cell(const markdown::TableCell& cell, const Inlines& inlines)
{
    QTextTableCell table_cell = table_.table->cellAt(cell.row, cell.column);
    if (cell.header) {
        QTextCharFormat cell_format = table_cell.format();
        cell_format.setBackground(style_.code_background);
        table_cell.setFormat(cell_format);
    }
    // The inline methods write wherever cursor_ stands, so moving it into the cell is what directs
    // them there.
    cursor_ = table_cell.firstCursorPosition();
    // A fixed line height puts the baseline at the same depth in every
    // cell, whatever font a script falls back to; a formula or image keeps
    // its line's own height. A cell of text alone takes its final format at
    // once.
    const auto column = static_cast<std::size_t>(cell.column);
    // A cell that might hold an image or formula starts without the fixed height, which would
    // leave a tall drawing no room.
    const bool text_only = !may_hold_object(inlines.node());
    cursor_.setBlockFormat((text_only ? table_.fixed : table_.aligned)[column]);
    const int start = cursor_.position();
    const int objects_before = view_.next_object_;
    inlines(cell.header ? table_.header : table_.body);
    record_span(inlines.node(), start);
    // Nothing was added after all, for instance because a formula fell back to its text, so the
    // cell gets the fixed height late. A separate cursor does this and leaves cursor_ in its
    // place.
    if (!text_only && view_.next_object_ == objects_before)
        QTextCursor(table_cell.firstCursorPosition()).setBlockFormat(table_.fixed[column]);
}

void MarkdownBuilder::end_table()
{
    QTextTable& table = *table_.table;
    // Needs the finished cells, as the widths are read from their text.
    measure_columns(table, QFontMetricsF(table_.header.font()), QFontMetricsF(table_.body.font()));
    const QTextFrameFormat root = view_.document()->rootFrame()->frameFormat();
    // The room for the table is the document's width less the margins of its root frame.
    fit_table_columns(table, view_.document()->textWidth() - root.leftMargin() - root.rightMargin());
    // The cursor still stands in the last cell that was filled; without this step the next block
    // would land inside the table.
    leave_frame(&table);
    table_ = {};
}

void MarkdownBuilder::thematic_break()
{
    QTextBlockFormat format = block_format();
    // An empty block with this property is what Qt paints as a horizontal rule; 100 percent makes
    // it span the text width.
    format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
    start_block(format, text_format());
}

// The definition's first paragraph continues the label's line.
void MarkdownBuilder::footnote(int number, const Inlines& first_paragraph)
{
    // A container of the same margin in the muted colour. It stays on the stack until
    // end_footnote(), so further blocks of the definition are muted as well.
    Container notes = containers_.back();
    notes.colour = style_.muted;
    containers_.push_back(std::move(notes));
    QTextBlockFormat format = block_format();
    QTextCharFormat label = text_format();
    set_pixel_size(label, style_.font_size * 0.875);
    start_block(format, label);
    cursor_.insertText(QStringLiteral("[%1] ").arg(number), label);
    // The paragraph gets the label's format, so it shares the smaller size: 14 pixels where the
    // body has 16.
    first_paragraph(label);
}

void MarkdownBuilder::end_footnote()
{
    containers_.pop_back();
}

// Finds the front matter in the whole model text again, as it has no syntax node. If there is
// none, or no mapper or renderer takes it, nothing is written and region() puts in a placeholder
// of height zero.
void MarkdownBuilder::front_matter()
{
    const auto front = markdown::find_front_matter(*view_.model_text_);
    if (!front)
        return;
    const auto custom = map_node({MarkdownNode::Kind::FrontMatter, front->text, {}, false});
    if (custom)
        insert_custom(*custom, text_format(), true);
}

// A block that parsed differently on its own shows its source as it is.
void MarkdownBuilder::source_text()
{
    const std::string_view text = *view_.model_text_;
    start_block(block_format(), text_format());
    // The block's start must lie within the model text, as substr() throws when it is past the
    // end.
    cursor_.insertText(capped(text.substr(source_->start, source_->end - source_->start)), text_format());
}

// Content nested too deeply becomes a single paragraph of bare text, without styles, links or
// objects.
void MarkdownBuilder::flat_text(cmark_node* node)
{
    const int start = cursor_.position();
    start_block(block_format(), text_format());
    cursor_.insertText(capped(plain_text(node)), text_format());
    record_span(node, start);
}

// ---- inlines --------------------------------------------------------------

bool MarkdownBuilder::enter(cmark_node*)
{
    // Counted before the check, so inlines that add no characters use up the budget too.
    ++inlines_;
    return !over_budget();
}

// Like flat_text(), but within the current line: it opens no block and keeps the format reached so
// far.
void MarkdownBuilder::too_deep(cmark_node* node, const QTextCharFormat& format)
{
    cursor_.insertText(capped(plain_text(node)), format);
}

void MarkdownBuilder::text(cmark_node* node, const QTextCharFormat& format)
{
    cursor_.insertText(capped(literal(node)), format);
}

void MarkdownBuilder::html(cmark_node* node, const QTextCharFormat& format)
{
    QTextCharFormat muted = format;
    muted.setForeground(style_.muted);
    cursor_.insertText(from_utf8(cmark_node_get_literal(node)), muted);
}

// A line ending within a paragraph's source is just a space, so the text wraps to the view's
// width.
void MarkdownBuilder::soft_break(const QTextCharFormat& format)
{
    cursor_.insertText(QStringLiteral(" "), format);
}

void MarkdownBuilder::line_break(const QTextCharFormat& format)
{
    // A line separator breaks the line inside the block; a new block would add paragraph spacing
    // and lose its place in the list.
    cursor_.insertText(QString(QChar::LineSeparator), format);
}

void MarkdownBuilder::image(cmark_node* node, const QTextCharFormat& format)
{
    MarkdownView::ObjectItem item;
    item.image = ImageResource{ImageResource::Kind::Uri, cmark_node_get_url(node) ? cmark_node_get_url(node) : ""};
    // The alternative text is gathered from the nodes inside the image, with their styles left
    // out.
    item.alt = QString::fromStdString(plain_text(node));
    item.context = {pixel_size(format), format.foreground().color(), style_.dark};
    QTextCharFormat object = format;
    // A single object replacement character stands for the image in the text. Its object type
    // selects the drawing code, and the index leads back to the item held by the view.
    object.setObjectType(markdown_object_type);
    object.setProperty(object_index_property, add_object(std::move(item)));
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter), object);
}

void MarkdownBuilder::footnote_reference(cmark_node* node, const QTextCharFormat& format)
{
    QTextCharFormat mark = format;
    mark.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    mark.setForeground(style_.primary);
    cursor_.insertText(QStringLiteral("[%1]").arg(from_utf8(cmark_node_get_literal(node))), mark);
}

// Like the other style methods, this takes the format by value and returns a changed copy. Nested
// styles therefore add up, while the text after them goes on in the caller's format.
QTextCharFormat MarkdownBuilder::emphasis(QTextCharFormat format)
{
    format.setFontItalic(true);
    return format;
}

QTextCharFormat MarkdownBuilder::strong(QTextCharFormat format)
{
    // Never lighter than before: normal text at 400 becomes 600, while a bold heading at 700 stays
    // 700.
    format.setFontWeight(std::max(format.fontWeight(), 600));
    return format;
}

QTextCharFormat MarkdownBuilder::link(cmark_node* node, QTextCharFormat format) const
{
    const QString target = from_utf8(cmark_node_get_url(node));
    format.setAnchor(true);
    format.setAnchorHref(target);
    format.setProperty(link_target_property, target);
    format.setForeground(style_.primary);
    format.setFontUnderline(true);
    return format;
}

QTextCharFormat MarkdownBuilder::strikethrough(QTextCharFormat format)
{
    format.setFontStrikeOut(true);
    return format;
}

void MarkdownBuilder::code(cmark_node* node, const QTextCharFormat& format)
{
    const char* literal = cmark_node_get_literal(node);
    const std::string_view text = literal ? literal : "";
    // Formulas arrive as code nodes as well; this tells them from ordinary inline code.
    const markdown::MathKind kind = markdown::math_kind(node);
    if (kind != markdown::MathKind::None) {
        const auto node_kind =
            kind == markdown::MathKind::Inline ? MarkdownNode::Kind::InlineMath : MarkdownNode::Kind::DisplayMath;
        if (const auto custom = map_node({node_kind, text, {}, false})) {
            if (kind == markdown::MathKind::Display)
                display_math(*custom);
            else if (!insert_custom(*custom, format, false))
                cursor_.insertText(custom->fallback, format);
            return;
        }
        // Without a mapper the formula's source is shown in the surrounding format, not styled as
        // code.
        cursor_.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), format);
        return;
    }
    QTextCharFormat code = format;
    code.setFontFamilies({code_family()});
    set_pixel_size(code, style_.inline_code_size);
    code.setBackground(style_.code_background);
    cursor_.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), code);
}

// A display formula stands centred in a block of its own; the paragraph
// around it goes on in a further block.
void MarkdownBuilder::display_math(const CustomNode& node)
{
    // Saved first, since the steps below change the cursor's formats and the last one has to
    // restore them for the rest of the paragraph.
    const QTextBlockFormat surrounding = cursor_.blockFormat();
    const QTextCharFormat char_format = cursor_.charFormat();
    // A block's length includes its separator, so an empty block has length 1. Such a block is
    // used for the formula instead of leaving a blank line above it.
    const bool empty_block = cursor_.block().length() <= 1;
    QTextBlockFormat centred = surrounding;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setLineHeight(100, QTextBlockFormat::SingleHeight);
    if (empty_block)
        cursor_.setBlockFormat(centred);
    else
        cursor_.insertBlock(centred, char_format);
    if (!insert_custom(node, char_format, true))
        cursor_.insertText(node.fallback, char_format);
    cursor_.insertBlock(surrounding, char_format);
}

// Returns false before anything is written or registered, so that the caller can still show the
// node another way. With `block` the object is centred in a block of its own, otherwise it goes
// into the running line.
bool MarkdownBuilder::insert_custom(const CustomNode& node, const QTextCharFormat& format, bool block)
{
    const auto renderer = view_.renderers_.find(node.name);
    if (renderer == view_.renderers_.end())
        return false;
    MarkdownView::ObjectItem item;
    item.node = node;
    item.block = block;
    item.context = {pixel_size(format), format.foreground().color(), style_.dark};
    item.element = renderer->second(node, item.context);
    item.built_in = view_.drawings_;
    if (!item.element)
        return false;
    QTextCharFormat object = format;
    object.setObjectType(markdown_object_type);
    object.setProperty(object_index_property, add_object(std::move(item)));
    if (block) {
        // A fresh block, or one that already holds text, goes through start_block(). An empty
        // block that is already open, as display_math() leaves it, is used as it is.
        const bool own_block = fresh_ || cursor_.block().length() > 1;
        QTextBlockFormat centred = own_block ? block_format() : cursor_.blockFormat();
        centred.setAlignment(Qt::AlignHCenter);
        if (own_block)
            start_block(centred, format);
        else
            cursor_.setBlockFormat(centred);
    }
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter), object);
    fresh_ = false;
    return true;
}

std::optional<CustomNode> MarkdownBuilder::map_node(const MarkdownNode& node) const
{
    // The first mapper that answers wins, so the order of the registrations decides when two of
    // them accept the same node.
    for (const auto& registration : view_.mappers_) {
        if (auto custom = registration.mapper(node))
            return custom;
    }
    return std::nullopt;
}

// The "[ ]" of a task item: after the list marker and its blanks.
std::optional<std::pair<std::uint64_t, std::uint64_t>> MarkdownBuilder::task_marker_range(cmark_node* item) const
{
    // Reads the source by hand and returns offsets into the whole model text. For "- [x] done" at
    // offset 0 it skips the dash and the blank and gives 2 to 5; for "12. [ ] a" it gives 4 to 7.
    // It needs tree_ to be set, as it is during a walk.
    const auto range = tree_->range_of(item);
    if (!range)
        return std::nullopt;
    const std::string_view source = *view_.model_text_;
    std::size_t at = range->first;
    while (at < source.size() && (source[at] == ' ' || source[at] == '\t'))
        ++at;
    if (at < source.size() && (source[at] == '-' || source[at] == '+' || source[at] == '*')) {
        ++at;
    } else {
        while (at < source.size() && source[at] >= '0' && source[at] <= '9')
            ++at;
        if (at < source.size() && (source[at] == '.' || source[at] == ')'))
            ++at;
    }
    while (at < source.size() && (source[at] == ' ' || source[at] == '\t'))
        ++at;
    // The length is tested first, so that the two lookups stay inside the text. What stands
    // between the brackets is not checked.
    if (at + 3 > source.size() || source[at] != '[' || source[at + 2] != ']')
        return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{at, at + 3};
}

int MarkdownBuilder::add_object(MarkdownView::ObjectItem item)
{
    const int id = view_.add_object(std::move(item));
    if (region_)
        region_->objects.push_back(id);
    return id;
}

// The text, cut to what is left of the region's share at a character
// boundary.
std::string_view MarkdownBuilder::cut_to_room(std::string_view text)
{
    // Compares bytes with document characters. UTF-8 never takes fewer bytes than QString takes
    // units, so a text that passes surely fits, and one with many non-ASCII characters is cut a
    // little early.
    const std::size_t room = static_cast<std::size_t>(
        std::max(0, MarkdownView::max_block_characters - (cursor_.position() - region_start_)));
    if (text.size() <= room)
        return text;
    truncated_ = true;
    text = text.substr(0, room);
    // Drops the continuation bytes at the cut and then their lead byte, so no half character
    // remains. "aé" cut to 2 bytes leaves "a". A multi-byte character that ends exactly at the cut
    // goes as well.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.remove_suffix(1);
    if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80))
        text.remove_suffix(1);
    return text;
}

QString MarkdownBuilder::capped(std::string_view text)
{
    text = cut_to_room(text);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Font sizes are stored in points: 14 pixels at 96 dpi become 10.5. pixel_size() is the inverse
// and must use the same dpi_.
void MarkdownBuilder::set_pixel_size(QTextCharFormat& format, qreal pixels) const
{
    format.setFontPointSize(pixels * 72.0 / dpi_);
}

qreal MarkdownBuilder::pixel_size(const QTextCharFormat& format) const
{
    // A format that sets no size of its own counts as body text.
    return format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize() * dpi_ / 72.0 : style_.font_size;
}

QString MarkdownBuilder::code_family() const
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

} // namespace scrivlet::preview
