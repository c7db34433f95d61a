/*
 * Lays out an input method's composition over a text view and draws it there. The constructor
 * takes the text, the cursor and the highlighted clauses from the event. lay_out then places the
 * lines and stores the row it was given, which extent, cursor_rectangle and paint read, so it has
 * to run before them. paint goes from back to front: background, composition, the displaced
 * remainder of the row, and the cursor last.
 */
#include "src/kit/preedit.h"

#include <QInputMethodEvent>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextOption>

#include <algorithm>
#include <limits>

namespace scrivlet::kit {

Preedit::Preedit(const QInputMethodEvent& event, const QFont& font)
    : text_(event.preeditString()),
      layout_(text_, font),
      cursor_(static_cast<int>(text_.size()))
{
    for (const QInputMethodEvent::Attribute& attribute : event.attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            // A start outside the text is pulled to its nearest end: in a text of 3, -1 becomes 0
            // and 9 becomes 3. Without a Cursor attribute the cursor stays visible at the end of
            // the text.
            cursor_ = std::clamp(attribute.start, 0, static_cast<int>(text_.size()));
            cursor_shown_ = attribute.length != 0;
        } else if (attribute.type == QInputMethodEvent::TextFormat
            && attribute.value.value<QTextFormat>().hasProperty(QTextFormat::BackgroundBrush)) {
            // Only formats with a background are kept; other clauses get the plain underline that
            // set_formats gives the whole text.
            highlighted_.emplace_back(attribute.start, attribute.length);
        }
    }
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    layout_.setCacheEnabled(true);
}

QRect Preedit::lay_out(const PreeditRow& row)
{
    row_ = row;
    layout_.beginLayout();
    for (int number = 0;; ++number) {
        QTextLine line = layout_.createLine();
        if (!line.isValid())
            break;
        const int left = number == 0 ? row.caret.x() : row.text_left;
        // With the caret at 300, text_left 20 and text_right 400, the first line is 100 wide and
        // the following ones 380. The minimum of 1 keeps the width positive when the caret is at
        // or past the right edge. Without wrapping, the width is large enough to keep the text on
        // one line.
        line.setLineWidth(row.wraps ? std::max(1, row.text_right - left) : std::numeric_limits<int>::max() / 4);
        // On the row's baseline, whatever fonts the composition falls back to.
        line.setPosition(QPointF(left, row_top(number) + row.ascent - line.ascent()));
    }
    layout_.endLayout();
    return extent();
}

QRect Preedit::extent() const
{
    // Counts one row even before any line exists, so the rectangle is not empty in height.
    const int rows = std::max(1, layout_.lineCount());
    const int left = rows > 1 ? std::min(row_.caret.x(), row_.text_left) : row_.caret.x();
    // A QRect made from two points includes both, hence the - 1: two rows of height 20 from y 40
    // cover 40 to 79.
    return QRect(QPoint(left, row_.caret.y()), QPoint(row_.right, row_top(rows) - 1));
}

QRect Preedit::cursor_rectangle() const
{
    const QTextLine line = layout_.lineForTextPosition(cursor_);
    if (!line.isValid())
        return QRect(row_.caret, QSize(1, row_.height));
    const int x = static_cast<int>(line.cursorToX(cursor_));
    const int top = row_top(line.lineNumber());
    return QRect(QPoint(x, top), QPoint(x, row_top(layout_.lineCount()) - 1));
}

void Preedit::set_formats(const PreeditColours& colours)
{
    QTextCharFormat underlined;
    underlined.setForeground(colours.text);
    underlined.setFontUnderline(true);
    underlined.setUnderlineColor(colours.text);
    QList<QTextLayout::FormatRange> formats{{0, static_cast<int>(text_.size()), underlined}};
    // Starts as a copy, so a highlighted clause keeps the text colour and the underline.
    QTextCharFormat current = underlined;
    current.setBackground(colours.highlight);
    for (const auto& [start, length] : highlighted_)
        formats.append({start, length, current});
    layout_.setFormats(formats);
}

void Preedit::paint(QPainter& painter, const PreeditColours& colours, const QPixmap& rest)
{
    // Formats are set before the lines are made, so the lines drawn below are laid out with them.
    // The row is the one last passed to lay_out.
    set_formats(colours);
    lay_out(row_);
    // The composition covers what the row showed from the caret on (the
    // caret included), and the rows it wraps onto.
    for (int number = 0; number < layout_.lineCount(); ++number) {
        const int left = number == 0 ? row_.caret.x() : row_.text_left;
        painter.fillRect(
            QRect(QPoint(left, row_top(number)), QPoint(row_.right, row_top(number + 1) - 1)), colours.background);
    }
    // The lines already hold view coordinates, so no offset is added.
    layout_.draw(&painter, QPointF());
    const QTextLine last = layout_.lineAt(layout_.lineCount() - 1);
    if (last.isValid() && !rest.isNull()) {
        // A last line at x 20 with 60 px of text and a caret 1 px wide puts the remainder at 81,
        // which leaves room for the caret.
        const qreal after = last.x() + last.naturalTextWidth() + row_.caret_width;
        painter.save();
        painter.setClipRect(
            QRect(QPoint(row_.text_left, row_top(0)), QPoint(row_.right, row_top(layout_.lineCount()) - 1)),
            Qt::IntersectClip);
        painter.drawPixmap(QPointF(after, row_top(last.lineNumber())), rest);
        painter.restore();
    }
    if (!cursor_shown_)
        return;
    const QRect cursor = cursor_rectangle();
    // Only the left and top are used: cursor_rectangle reaches down to the last row, while the
    // drawn caret is one row high.
    painter.fillRect(QRect(cursor.left(), cursor.top(), row_.caret_width, row_.height), colours.caret);
}

} // namespace scrivlet::kit
