#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTextLayout>

#include <vector>

class QInputMethodEvent;
class QPainter;

namespace scrivlet::kit {

// The caret's row of a text view, in the view's pixels.
struct PreeditRow {
    QPoint caret; // the caret's x and the row's top
    int height = 0;
    int ascent = 0; // from the row's top to the text's baseline
    int text_left = 0; // where the rows a line wraps onto start
    int text_right = 0; // where rows wrap
    int right = 0; // where the rows' background ends
    bool wraps = true;
    int caret_width = 1;
    long position = 0; // the caret's offset in the text

    bool operator==(const PreeditRow&) const = default;
};

struct PreeditColours {
    QColor text;
    QColor background;
    QColor caret;
    QColor highlight; // the input method's current clause
};

// An input method's composition as a text view shows it before the commit:
// laid out from the caret, wrapped at the text's right edge onto the rows
// below, and drawn over the view after it paints. It is never part of the
// view's text, so nothing that follows the text sees it. Its work grows with
// the composition only, never with the line or the text it sits in.
class Preedit {
public:
    Preedit(const QInputMethodEvent& event, const QFont& font);

    const QString& text() const { return text_; }
    // Lays the composition out on `row`; the rectangle it covers, from the
    // caret to the right edge of each of its rows.
    QRect lay_out(const PreeditRow& row);
    QRect extent() const;
    // Where the composition's cursor is, down to the bottom of its last row,
    // so that a candidate window placed below it covers none of it.
    QRect cursor_rectangle() const;
    // Draws the composition, and after it `rest`: what the row showed from
    // the caret on, moved along as if the composition were text.
    void paint(QPainter& painter, const PreeditColours& colours, const QPixmap& rest);

private:
    void set_formats(const PreeditColours& colours);
    int row_top(int line) const { return row_.caret.y() + line * row_.height; }

    QString text_;
    QTextLayout layout_;
    int cursor_ = 0;
    bool cursor_shown_ = true;
    // Clauses the input method marks as current (a background in its format).
    std::vector<std::pair<int, int>> highlighted_;
    PreeditRow row_;
};

} // namespace scrivlet::kit
