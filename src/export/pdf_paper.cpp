/*
 * Styles a filled QTextDocument for paper and draws the shapes around its text: code boxes, quote
 * bars, list markers and table rules. style_paper_blocks comes first; it changes margins, sizes
 * and colours and turns the layout's own list markers off, leaving their style in a property.
 * PaperDecorations then reads the finished layout and keeps the shapes in document coordinates, so
 * the document must not change between measuring and painting. For each page, paint draws what
 * lies behind the text, and paint_over the table rules. MissingImageHandler sizes and draws the
 * frames that take the place of absent images.
 */
#include "src/export/pdf_paper.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <set>

namespace scrivlet::exporting {
namespace {

// Lengths in ems of the body text, as the exported HTML page has them.
constexpr double code_padding_x_em = 0.9;
constexpr double code_padding_y_em = 0.7;
constexpr double code_gap_em = 0.8; // outside the box, above and below
constexpr double code_font_scale = 0.9;
constexpr double code_line_height_percent = 140;
constexpr double code_corner_em = 0.35;
constexpr double quote_indent_em = 1.3;
constexpr double quote_bar_em = 0.25;
constexpr double marker_gap_em = 0.5; // between a marker and its text
constexpr double bullet_em = 0.32;
constexpr double checkbox_em = 0.72;
constexpr double rule_pt = 0.75;
constexpr double missing_image_padding_em = 0.5;
constexpr double empty_frame_pt = 36;

// A list's marker style before the layout was told to draw none.
constexpr int marker_style_property = QTextFormat::UserProperty + 2;

// The property's presence decides, so code with an empty language name counts too. The validity
// test lets same_box be asked about the block before the first or after the last.
bool is_code(const QTextBlock& block)
{
    return block.isValid() && block.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage);
}

bool is_front_matter(const QTextBlock& block)
{
    return block.blockFormat().boolProperty(front_matter_property);
}

// A 1200 dpi device has 1200 / 72 = 16.67 units to a point; with no device, lengths are in format
// pixels.
double units_per_point(const QPaintDevice* device)
{
    return device ? device->logicalDpiY() / 72.0 : format_pixels_per_point;
}

// Where a block's lines are, in document coordinates: the layout's own
// bounding rectangle keeps the lines' offset, which the document layout's
// rectangle of the block leaves out.
QRectF text_rect(QAbstractTextDocumentLayout& layout, const QTextBlock& block)
{
    return block.layout()->boundingRect().translated(layout.blockBoundingRect(block).topLeft());
}

QFont block_font(const QTextDocument& document, const QTextBlock& block)
{
    return QTextCursor(block).charFormat().font().resolve(document.defaultFont());
}

// Two lines of one code block's box.
bool same_box(const QTextBlock& a, const QTextBlock& b)
{
    // A code block's lines are text blocks of their own that share one box number, so two code
    // blocks in a row with different numbers stay apart.
    return is_code(a) && is_code(b)
        && a.blockFormat().intProperty(code_box_property) == b.blockFormat().intProperty(code_box_property);
}

} // namespace

// An 11 pt font on a 1200 dpi device becomes round(183.3) = 183 pixels. A font already sized in
// pixels reports no point size and is returned as it is, so a second call changes nothing. A pixel
// size below 1 is not valid, hence the lower bound.
QFont in_device_pixels(QFont font, const QPaintDevice* device)
{
    // A painter on the PDF writer sizes point fonts for 72 dots per inch,
    // while the layout sizes them for the writer's resolution.
    if (font.pointSizeF() > 0)
        font.setPixelSize(std::max(1, qRound(font.pointSizeF() * units_per_point(device))));
    return font;
}

namespace {

// The layout takes a block's side margins in its device's units, but its
// top and bottom margins in format pixels, which it scales.
void style_code_block(
    const QTextBlock& block, double body_point_size, double units_per_point, QTextCharFormat& characters)
{
    // Padding is added to the margins the block has, so a quote's indent, which the caller has
    // written by now, is kept.
    QTextBlockFormat format = block.blockFormat();
    const double pad_x = code_padding_x_em * body_point_size * units_per_point;
    const double em = body_point_size * format_pixels_per_point;
    const double pad_y = code_padding_y_em * em;
    format.setLeftMargin(format.leftMargin() + pad_x);
    format.setRightMargin(format.rightMargin() + pad_x);
    // The lines inside a box meet without a gap; the first and last carry the padding plus the
    // space outside the box, 0.7 + 0.8 = 1.5 em.
    format.setTopMargin(same_box(block.previous(), block) ? 0 : pad_y + code_gap_em * em);
    format.setBottomMargin(same_box(block, block.next()) ? 0 : pad_y + code_gap_em * em);
    format.setLineHeight(code_line_height_percent, QTextBlockFormat::ProportionalHeight);
    QTextCursor(block).setBlockFormat(format);
    characters.setFontPointSize(code_font_scale * body_point_size);
    if (is_front_matter(block))
        characters.setForeground(paper_colours.muted);
}

} // namespace

// Works in two passes, block formats first and character formats after. Run it once per document,
// after the paint device is set: a second run would add the padding of unquoted code again and
// overwrite the saved marker style with the undefined one.
void style_paper_blocks(QTextDocument& document, double body_point_size)
{
    const double unit = units_per_point(document.documentLayout()->paintDevice());
    const double em = body_point_size * unit;
    std::set<QTextList*> lists;
    // Formats of characters change only after the walk: changing one splits
    // and merges the fragments being walked.
    std::vector<std::pair<QTextBlock, QTextCharFormat>> changes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (const int level = format.intProperty(QTextFormat::BlockQuoteLevel); level > 0) {
            // The margin is in device units and replaces the former one: level 2 at 11 pt gives 2
            // * 1.3 * 11 = 28.6 pt.
            format.setLeftMargin(level * quote_indent_em * em);
            format.setRightMargin(0);
        }
        // Must be written before style_code_block, which reads the block's format anew.
        if (format != block.blockFormat())
            QTextCursor(block).setBlockFormat(format);
        // The blocks of one list share one QTextList. The set keeps it from being handled twice
        // below, where the second time would save the style already cleared by the first.
        if (QTextList* list = block.textList())
            lists.insert(list);
        QTextCharFormat characters;
        if (is_code(block))
            style_code_block(block, body_point_size, unit, characters);
        else if (format.intProperty(QTextFormat::BlockQuoteLevel) > 0)
            characters.setForeground(paper_colours.muted);
        if (!characters.properties().isEmpty())
            changes.emplace_back(block, characters);
    }
    for (const auto& [block, characters] : changes) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Links keep their own colour where the text is muted. Code outside the front matter
            // sets no colour, so links in it still get the smaller size.
            if (fragment.charFormat().isAnchor() && characters.hasProperty(QTextFormat::ForegroundBrush))
                continue;
            QTextCursor range(&document);
            range.setPosition(fragment.position());
            range.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            range.mergeCharFormat(characters);
        }
    }
    for (QTextList* list : lists) {
        QTextListFormat format = list->format();
        // The style has to be saved before it is cleared: measure_markers looks for it in this
        // property.
        format.setProperty(marker_style_property, static_cast<int>(format.style()));
        format.setStyle(QTextListFormat::ListStyleUndefined);
        list->setFormat(format);
    }
}

// The other properties stay, so the handler still finds the alternative text and the font. The new
// object type makes the layout ask the handler registered for it.
QTextCharFormat missing_image_format(const QTextCharFormat& image)
{
    QTextCharFormat format = image;
    format.setObjectType(missing_image_object);
    return format;
}

namespace {

// What both the measuring and the drawing of a frame need, worked out in one place so that the
// text fits the size given to the layout. Sizes are in device units.
struct MissingImageLook {
    QFont font;
    QString text;
    QSizeF size;
};

MissingImageLook missing_image_look(QTextDocument* document, const QTextFormat& format)
{
    const QPaintDevice* device = document->documentLayout()->paintDevice();
    MissingImageLook look;
    // The point-sized font is kept beside the converted one: after in_device_pixels there is no
    // point size left for the padding below.
    const QFont font = format.toCharFormat().font().resolve(document->defaultFont());
    look.font = in_device_pixels(font, device);
    const QFontMetricsF metrics = device ? QFontMetricsF(look.font, device) : QFontMetricsF(look.font);
    const double unit = units_per_point(device);
    const QString alternative = format.stringProperty(QTextFormat::ImageAltText).simplified();
    if (alternative.isEmpty()) {
        look.size = QSizeF(empty_frame_pt * unit, empty_frame_pt * unit);
        return look;
    }
    const double padding = missing_image_padding_em * font.pointSizeF() * unit;
    // The text may take the page's width less both paddings, and is cut with an ellipsis beyond
    // that. At least one unit is left on a very narrow page.
    const double room = std::max(1.0, document->pageSize().width() - 2 * padding);
    look.text = metrics.elidedText(alternative, Qt::ElideRight, room);
    look.size = QSizeF(metrics.horizontalAdvance(look.text) + 2 * padding, metrics.height() + 2 * padding);
    return look;
}

} // namespace

QSizeF MissingImageHandler::intrinsicSize(QTextDocument* document, int, const QTextFormat& format)
{
    return missing_image_look(document, format).size;
}

void MissingImageHandler::drawObject(
    QPainter* painter, const QRectF& rect, QTextDocument* document, int, const QTextFormat& format)
{
    const MissingImageLook look = missing_image_look(document, format);
    const double rule = rule_pt * units_per_point(document->documentLayout()->paintDevice());
    painter->save();
    painter->setPen(QPen(paper_colours.border, rule));
    painter->setBrush(paper_colours.code_background);
    // A pen is centred on its line, so the rectangle shrinks by half the rule to keep the stroke
    // inside the reserved space.
    painter->drawRect(rect.adjusted(rule / 2, rule / 2, -rule / 2, -rule / 2));
    if (!look.text.isEmpty()) {
        painter->setPen(paper_colours.muted);
        painter->setFont(look.font);
        painter->drawText(rect, Qt::AlignCenter, look.text);
    }
    painter->restore();
}

// Needs a styled document with its final page size. em_ is computed from unit_, so the class has
// to declare unit_ first. em_ comes from the default font, which must have the size given to
// style_paper_blocks, or the paddings here would not match the margins set there.
PaperDecorations::PaperDecorations(QTextDocument& document)
    : unit_(units_per_point(document.documentLayout()->paintDevice())),
      em_(document.defaultFont().pointSizeF() * unit_),
      page_height_(document.pageSize().height())
{
    measure_code_boxes(document);
    measure_table_rules(document);
    measure_quote_bars(document);
    measure_markers(document);
}

void PaperDecorations::measure_code_boxes(QTextDocument& document)
{
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!is_code(block))
            continue;
        QRectF text = text_rect(*layout, block);
        // Moves the outer loop's block along, so a box is measured once, from its first line to
        // its last.
        while (same_box(block, block.next())) {
            block = block.next();
            text = text.united(text_rect(*layout, block));
        }
        // The right edge comes from the page, not the text, so short lines still get a full-width
        // box. The margin includes the padding, which is added back below: with no other margin
        // the box ends at the page width.
        const double right = document.pageSize().width() - block.blockFormat().rightMargin();
        const double pad_x = code_padding_x_em * em_;
        const double pad_y = code_padding_y_em * em_;
        boxes_.emplace_back(
            QPointF(text.left() - pad_x, text.top() - pad_y), QPointF(right + pad_x, text.bottom() + pad_y));
    }
}

namespace {

// How far the layout steps down over a block's lines: the block's rectangle
// has the lines' own heights, the layout at least the format's.
double line_steps(const QTextBlock& block, double scale)
{
    const QTextBlockFormat format = block.blockFormat();
    const QTextLayout* lines = block.layout();
    if (!lines || format.lineHeightType() != QTextBlockFormat::MinimumHeight)
        return 0;
    double height = 0;
    // With a minimum of 20 format pixels and a scale of 10, lines of 180 and 230 units count as
    // 200 + 230 = 430.
    for (int line = 0; line < lines->lineCount(); ++line)
        height += std::max(lines->lineAt(line).height(), format.lineHeight() * scale);
    return height;
}

// Where a cell's blocks lie, its padding included.
QRectF cell_rect(QTextDocument& document, const QTextTableCell& cell)
{
    QAbstractTextDocumentLayout& layout = *document.documentLayout();
    const QTextTableCellFormat format = cell.format().toTableCellFormat();
    // Paddings and minimum line heights are format lengths, which the layout
    // scales to its device.
    const double scale = units_per_point(layout.paintDevice()) / format_pixels_per_point;
    QRectF content;
    for (QTextBlock block = document.findBlock(cell.firstPosition());
         block.isValid() && block.position() <= cell.lastPosition(); block = block.next()) {
        QRectF rect = layout.blockBoundingRect(block);
        rect.setHeight(std::max(rect.height(), line_steps(block, scale)));
        content = content.united(rect);
    }
    return content.adjusted(-format.leftPadding() * scale, -format.topPadding() * scale, format.rightPadding() * scale,
        format.bottomPadding() * scale);
}

} // namespace

// A row's bottom rule is left out unless `closed`, because the next row's top rule lies there.
// `columns` holds the left edges of the cells; the right edge is added at the end.
void PaperDecorations::add_row_rules(const QRectF& row, const std::vector<double>& columns, bool closed)
{
    rules_.emplace_back(row.topLeft(), row.topRight());
    if (closed)
        rules_.emplace_back(row.bottomLeft(), row.bottomRight());
    for (const double x : columns)
        rules_.emplace_back(x, row.top(), x, row.bottom());
    rules_.emplace_back(row.right(), row.top(), row.right(), row.bottom());
}

void PaperDecorations::measure_table_rules(QTextDocument& document)
{
    // The pages lie one below the other in document coordinates: with a page height of 2000, y =
    // 4500 is on page 2, counted from 0. Without a page height, everything is on page 0.
    const auto page_of = [this](double y) { return page_height_ > 0 ? static_cast<int>(y / page_height_) : 0; };
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table || table->rows() == 0)
            continue;
        std::vector<QRectF> rows;
        std::vector<double> columns;
        // A row is as high as its tallest cell, and the first row's cells give the column edges
        // for the whole table.
        for (int row = 0; row < table->rows(); ++row) {
            QRectF rect;
            for (int column = 0; column < table->columns(); ++column) {
                const QRectF cell = cell_rect(document, table->cellAt(row, column));
                rect = rect.united(cell);
                if (row == 0)
                    columns.push_back(cell.left());
            }
            rows.push_back(rect);
        }
        const int headers = table->format().headerRowCount();
        const double header_height =
            headers > 0 ? rows[static_cast<std::size_t>(headers - 1)].bottom() - rows[0].top() : 0;
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const bool last = row + 1 == rows.size();
            // When the next row starts on another page, its top rule cannot close this row, which
            // then gets a bottom rule of its own.
            const bool page_ends = last || page_of(rows[row + 1].top()) != page_of(rows[row].top());
            add_row_rules(rows[row], columns, page_ends);
            // A body row that opens a later page sits below the repeated header.
            const bool opens_page = row > 0 && page_of(rows[row].top()) != page_of(rows[row - 1].top());
            if (opens_page && headers > 0 && row >= static_cast<std::size_t>(headers)) {
                // For a row at 2200 and a header 150 high, the repeated header's rules go from
                // 2050 to 2200. It is left open, as the row's top rule closes it.
                const QRectF header(
                    rows[row].left(), rows[row].top() - header_height, rows[row].width(), header_height);
                add_row_rules(header, columns, false);
            }
        }
    }
}

void PaperDecorations::measure_quote_bars(QTextDocument& document)
{
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().intProperty(QTextFormat::BlockQuoteLevel);
        if (level <= 0 || !block.layout() || block.layout()->lineCount() == 0)
            continue;
        const QRectF text = text_rect(*layout, block);
        const QTextBlock next = block.next();
        const int next_level = next.isValid() ? next.blockFormat().intProperty(QTextFormat::BlockQuoteLevel) : 0;
        // One bar for each level, 1.3 em apart. When a level 2 block is followed by one of level
        // 1, bar 0 runs on to the next text and bar 1 stops at this block's last line.
        for (int bar = 0; bar < level; ++bar) {
            // A bar that goes on in the next block reaches down to its text.
            const double bottom = bar < next_level ? text_rect(*layout, next).top() : text.bottom();
            bars_.emplace_back(bar * quote_indent_em * em_, text.top(), quote_bar_em * em_, bottom - text.top());
        }
    }
}

// Places each marker by its item's first line. It needs the style saved by style_paper_blocks; a
// list without it is passed over, as is code inside a list.
void PaperDecorations::measure_markers(QTextDocument& document)
{
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    const QPaintDevice* device = layout->paintDevice();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextList* list = block.textList();
        if (!list || is_code(block) || !list->format().hasProperty(marker_style_property))
            continue;
        const QTextLayout* lines = block.layout();
        if (!lines || lines->lineCount() == 0)
            continue;
        const QTextLine first = lines->lineAt(0);
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        Marker marker;
        const double em = block_font(document, block).pointSizeF() * unit_;
        marker.font = in_device_pixels(block_font(document, block), device);
        const QFontMetricsF metrics = device ? QFontMetricsF(marker.font, device) : QFontMetricsF(marker.font);
        const double end = origin.x() + first.x() - marker_gap_em * em;
        marker.baseline = QPointF(end, origin.y() + first.y() + first.ascent());
        // Half the x-height above the baseline is the middle of the small letters, where bullets
        // and boxes are centred.
        const double middle = marker.baseline.y() - metrics.xHeight() / 2;
        const auto style = static_cast<QTextListFormat::Style>(list->format().intProperty(marker_style_property));
        const auto marker_type = block.blockFormat().marker();
        const auto square = [&](double size) { return QRectF(end - size, middle - size / 2, size, size); };
        // A task marker goes before the list's style, so a ticked item in a bullet list shows a
        // box and no bullet.
        if (marker_type != QTextBlockFormat::MarkerType::NoMarker) {
            marker.shape =
                marker_type == QTextBlockFormat::MarkerType::Checked ? Marker::Shape::Checked : Marker::Shape::Box;
            marker.box = square(checkbox_em * em);
        } else if (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
            || style == QTextListFormat::ListSquare) {
            // Every bullet list is made with discs; nested lists
            // take the next shape, as in the preview.
            static constexpr Marker::Shape shapes[] = {
                Marker::Shape::Disc, Marker::Shape::Circle, Marker::Shape::Square};
            // Indent 1 gives a disc, 2 a circle, 3 a square and 4 a disc again; an indent of 0
            // counts as 1.
            marker.shape = shapes[std::max(0, list->format().indent() - 1) % 3];
            marker.box = square(bullet_em * em);
        } else {
            // Ordered lists are numbered in decimals.
            const QTextListFormat format = list->format();
            marker.shape = Marker::Shape::Number;
            marker.number =
                format.numberPrefix() + QString::number(list->itemNumber(block) + 1) + format.numberSuffix();
            // Numbers end at the same x, so "9." and "10." line up on the right. drawText starts
            // at the left, so the baseline moves back by the width.
            const double width = metrics.horizontalAdvance(marker.number);
            marker.box = QRectF(end - width, marker.baseline.y() - metrics.ascent(), width, metrics.height());
            marker.baseline.setX(end - width);
        }
        markers_.push_back(std::move(marker));
    }
}

// `page` is in document coordinates, like the measured shapes, so the painter must already map
// those to the sheet. Call this before drawing the text: the boxes are filled and would cover it.
// A shape that crosses a page edge is painted on both pages and cut by the clip.
void PaperDecorations::paint(QPainter& painter, const QRectF& page) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double rule = rule_pt * unit_;
    // A box's padding reaches past the page's edge where the page cuts the
    // box, so that its first and last lines keep it; a box whose lines are
    // all on another page is not drawn.
    const double padding = code_padding_y_em * em_;
    painter.setClipRect(page.adjusted(0, -padding - rule, 0, padding + rule));
    painter.setPen(QPen(paper_colours.border, rule));
    painter.setBrush(paper_colours.code_background);
    const double corner = code_corner_em * em_;
    for (const QRectF& box : boxes_) {
        if (box.adjusted(0, padding, 0, -padding).intersects(page))
            painter.drawRoundedRect(box.adjusted(rule / 2, rule / 2, -rule / 2, -rule / 2), corner, corner);
    }
    painter.setClipRect(page);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paper_colours.border);
    for (const QRectF& bar : bars_) {
        if (bar.intersects(page))
            painter.drawRect(bar);
    }
    for (const Marker& marker : markers_) {
        if (marker.box.intersects(page))
            paint_marker(painter, marker);
    }
    painter.restore();
}

void PaperDecorations::paint_over(QPainter& painter, const QRectF& page) const
{
    painter.save();
    const double rule = rule_pt * unit_;
    // A table's outer rules lie on the edges of the text's area.
    painter.setClipRect(page.adjusted(-rule, 0, rule, 0));
    // Square caps extend each line by half its width, which fills the corners where rules meet.
    painter.setPen(QPen(paper_colours.border, rule, Qt::SolidLine, Qt::SquareCap));
    for (const QLineF& line : rules_) {
        // intersects is false for a rectangle without width or height, as a straight rule's is, so
        // it is widened first.
        if (QRectF(line.p1(), line.p2()).normalized().adjusted(-rule, -rule, rule, rule).intersects(page))
            painter.drawLine(line);
    }
    painter.restore();
}

void PaperDecorations::paint_marker(QPainter& painter, const Marker& marker) const
{
    const double rule = rule_pt * unit_;
    // Outlined shapes use `inner`, so half the stroke does not stick out of the box; filled ones
    // take the whole box.
    const QRectF inner = marker.box.adjusted(rule / 2, rule / 2, -rule / 2, -rule / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paper_colours.text);
    switch (marker.shape) {
    case Marker::Shape::Disc: painter.drawEllipse(marker.box); return;
    case Marker::Shape::Square: painter.drawRect(marker.box); return;
    case Marker::Shape::Circle:
        painter.setPen(QPen(paper_colours.text, rule));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(inner);
        return;
    case Marker::Shape::Box:
    case Marker::Shape::Checked:
        painter.setPen(QPen(paper_colours.muted, rule));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, rule * 2, rule * 2);
        // The tick goes over the box just painted, in fractions of its size, so it scales with the
        // item's text.
        if (marker.shape == Marker::Shape::Checked) {
            painter.setPen(QPen(paper_colours.text, rule * 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QRectF b = inner;
            painter.drawPolyline(QPolygonF{QPointF(b.left() + b.width() * 0.2, b.top() + b.height() * 0.52),
                QPointF(b.left() + b.width() * 0.42, b.top() + b.height() * 0.74),
                QPointF(b.left() + b.width() * 0.8, b.top() + b.height() * 0.28)});
        }
        return;
    case Marker::Shape::Number:
        painter.setPen(paper_colours.text);
        painter.setFont(marker.font);
        painter.drawText(marker.baseline, marker.number);
        return;
    }
}

} // namespace scrivlet::exporting
