/*
 * Turns the laid-out rows of an editor into pictures that can be compared, moved sideways and
 * painted without asking the editor again. picture_rows collects the selections and builds one
 * picture per viewport row: fills below the text, the row's text layout, and fills above it.
 * LargeEditorWidget compares new pictures with those it painted last to find the rows to repaint,
 * moves old ones with shifted after a sideways scroll, and draws with paint_row. The viewport must
 * be laid out first, as the pictures take their positions from its rows.
 */
#include "src/document/large_editor/viewport/row_picture.h"

#include <algorithm>

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include "src/document/large_editor/large_editor.h"

namespace scrivlet::large_editor {

namespace {

constexpr float caret_width = 1.5F;
constexpr float line_break_extra = 5.0F;

// The x range a span [s, e) covers on a row, a line break included.
std::pair<float, float> span_x(const ShapedRow& row, std::uint64_t s, std::uint64_t e)
{
    const float x0 = row.x_of(std::max(s, row.start));
    float x1 = row.x_of(e);
    // For a row with content 10 to 14 and the next row at 15, a span 12 to 15 gets the extra
    // width. A wrapped row, whose content ends where the next row starts, has no break to show.
    if (e > row.content_end && row.content_end < row.next_start)
        x1 += line_break_extra;
    return {x0, x1};
}

// A glyph may reach past its advance: a character more on either side.
constexpr int glyph_overhang = 1;

// Whether x can run against the text's order somewhere in it; a surrogate
// may be a right-to-left letter beyond the first plane.
bool may_run_right_to_left(const QString& text)
{
    // A needless yes costs only speed, as draw_text then draws the whole layout; a wrong no would
    // leave glyphs out.
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        if (c.unicode() < 0x0590) // nothing before Hebrew runs right to left
            return false;
        const QChar::Direction direction = c.direction();
        return c.isSurrogate() || direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN
            || direction == QChar::DirRLE || direction == QChar::DirRLO || direction == QChar::DirRLI;
    });
}

// Needs a picture with a layout, which paint_row checks. A strip 30 wide on a row 800 wide counts
// as narrow, since 120 is less than 800.
void draw_text(QPainter& painter, const RowPicture& picture, const QRect& area)
{
    const QTextLayout& layout = *picture.layout;
    // Narrow: a sideways scroll uncovers a strip of every row each key.
    // The glyphs of a range lie between its ends' x only where x grows with
    // the text.
    const bool narrow = area.width() * 4 < layout.lineAt(0).naturalTextWidth();
    if (!narrow || may_run_right_to_left(layout.text())) {
        layout.draw(&painter, picture.text_origin);
        return;
    }
    const QTextLine line = layout.lineAt(0);
    const double x = picture.text_origin.x();
    const int from = std::max(line.xToCursor(area.left() - x) - glyph_overhang, 0);
    // QRect::right() is one less than the true edge, hence the 1 added; subtracting x turns widget
    // positions into layout positions.
    const int to = std::min(line.xToCursor(area.right() + 1 - x) + glyph_overhang, int(layout.text().size()));
    if (from >= to)
        return;
    for (const QGlyphRun& run : layout.glyphRuns(from, to - from))
        painter.drawGlyphRun(picture.text_origin, run);
}

RowPicture picture_row(
    const LargeEditor& editor, const std::vector<Selection>& selections, std::size_t r, const RowColours& colours)
{
    const auto& rows = editor.viewport().rows();
    const ShapedRow& row = rows[r];
    const float y = static_cast<float>(row.origin.y());
    const float x = static_cast<float>(row.origin.x());
    RowPicture picture;
    picture.top = y;
    picture.text_colour = colours.foreground;
    for (const Selection& s : selections) {
        // Spans are half open, so one that ends at a row's start does not touch that row. Empty
        // selections get no fill and show only as carets.
        if (s.start() >= s.end() || !(s.start() < row.next_start && row.start < s.end()))
            continue;
        const auto [x0, x1] = span_x(row, s.start(), s.end());
        picture.below.emplace_back(QRectF(x + x0, y, std::max(x1 - x0, 1.0F), Viewport::row_height), colours.selection);
    }
    // The match is in document offsets, which do not fit the rows while composed text is shown in
    // them.
    if (const auto match = editor.session().bulk_bar().current_match();
        match && !editor.session().composition().active()) {
        const auto [s, e] = *match;
        const bool last_row = r + 1 == rows.size();
        // An empty match still gets a mark 2 pixels wide. The last case is for the end of the
        // document: with length 40 and a last row 30 to 40, a match at 40 is in no half-open row.
        const bool shown = (s < row.next_start && row.start < e) || (s == e && row.start <= s && s < row.next_start)
            || (s == e && last_row && s == row.next_start && s == editor.session().text().document().length());
        if (shown) {
            const auto [x0, x1] = span_x(row, s, e);
            picture.below.emplace_back(QRectF(x + x0, y, std::max(x1 - x0, 2.0F), Viewport::row_height), colours.match);
        }
    }
    // A row without a layout still carries its fills and carets. Text is centred: a row 6 pixels
    // taller than its line starts the text 3 pixels down.
    if (row.layout) {
        picture.layout = row.layout;
        picture.text_origin = QPointF(x, y + (Viewport::row_height - row.layout->lineAt(0).height()) / 2);
    }
    if (editor.session().composition().active()) {
        const auto [ms, me] = editor.session().composition().marked_range();
        if (ms < row.next_start && me > row.start) {
            const float x0 = row.x_of(std::max(ms, row.start));
            // Stops at the content's end, so a line break is not underlined.
            const float x1 = row.x_of(std::min(me, row.content_end));
            picture.above.emplace_back(QRectF(x + x0, y + 21, std::max(x1 - x0, 1.0F), 1), colours.foreground);
        }
    }
    if (!editor.has_focus())
        return picture;
    for (std::size_t i = 0; i < selections.size(); ++i) {
        const std::uint64_t head = selections[i].head;
        // Affinity counts for the primary selection alone, at index 0. With a wrap at 20 and
        // affinity 1, head 20 is tested as 19 and its caret is drawn at the end of the upper row;
        // with affinity 0 it goes to the start of the next. The comparison keeps the unsigned
        // subtraction from wrapping.
        const std::uint64_t test = i == 0 && head >= editor.session().model().row_end_affinity()
            ? head - editor.session().model().row_end_affinity()
            : head;
        if (test < row.start || test > row.content_end)
            continue;
        // An offset shared with the next row's start is drawn there.
        if (r + 1 < rows.size() && test == rows[r + 1].start)
            continue;
        picture.above.emplace_back(
            QRectF(x + row.x_of(head), y, caret_width, Viewport::row_height), colours.foreground);
    }
    return picture;
}

} // namespace

// Moves everything that has an x, so that a row which only scrolled compares equal to its newly
// built picture. The layout is shared and stays untouched.
RowPicture shifted(RowPicture picture, double dx)
{
    picture.text_origin.rx() += dx;
    for (auto& [rect, colour] : picture.below)
        rect.translate(dx, 0);
    for (auto& [rect, colour] : picture.above)
        rect.translate(dx, 0);
    return picture;
}

std::vector<RowPicture> picture_rows(const LargeEditor& editor, const RowColours& colours)
{
    // The primary selection must come first, as picture_row applies the affinity to index 0.
    std::vector<Selection> selections{{editor.session().model().anchor(), editor.session().model().head()}};
    if (!editor.session().composition().active())
        selections.insert(selections.end(), editor.session().model().extra_selections().begin(),
            editor.session().model().extra_selections().end());
    std::vector<RowPicture> pictures;
    pictures.reserve(editor.viewport().rows().size());
    for (std::size_t r = 0; r < editor.viewport().rows().size(); ++r)
        pictures.push_back(picture_row(editor, selections, r, colours));
    return pictures;
}

// The order is the layering: selection and match fills under the text, underline and carets over
// it. The area limits only the text; fills are drawn whole.
void paint_row(QPainter& painter, const RowPicture& picture, const QRect& area)
{
    for (const auto& [rect, colour] : picture.below)
        painter.fillRect(rect, colour);
    painter.setPen(picture.text_colour);
    if (picture.layout)
        draw_text(painter, picture, area);
    for (const auto& [rect, colour] : picture.above)
        painter.fillRect(rect, colour);
}

} // namespace scrivlet::large_editor
