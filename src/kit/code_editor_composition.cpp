// The editor's side of an input method's composition. The library would put
// the composition into its text, where every reader of the text (change
// events, the dirty flag, backups, the preview, saving, searching) takes it
// for typed text, and where each update lays the whole line out again. Here
// the composition stays out of the text: it is drawn over the caret's row
// after the library paints, and only the commit goes in, as typed text.
#include "src/kit/code_editor.h"
#include "src/kit/code_editor_state.h"

#include "src/kit/theme_registry.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <Qsci/qscicommand.h>

#include <algorithm>
#include <utility>

namespace scrivlet::kit {

namespace {

// The input method reads at most this much of the caret's line either side
// of the caret: a line of megabytes would otherwise be copied and converted
// on every caret move.
constexpr std::size_t surrounding_bytes = 1024;

QColor library_colour(long value)
{
    return QColor(
        static_cast<int>(value & 0xff), static_cast<int>((value >> 8) & 0xff), static_cast<int>((value >> 16) & 0xff));
}

} // namespace

// The library would answer with its own lines and positions, breaks
// included, and the positions in bytes; these answers speak of the text, in
// UTF-16 units as the input method counts.
QVariant CodeEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImCursorRectangle: break;
    case Qt::ImSurroundingText: return surrounding().text;
    case Qt::ImCursorPosition: return surrounding().cursor;
    case Qt::ImAnchorPosition: return surrounding().anchor;
    case Qt::ImTextBeforeCursor: {
        const Surrounding around = surrounding();
        return around.text.left(around.cursor);
    }
    case Qt::ImTextAfterCursor: {
        const Surrounding around = surrounding();
        return around.text.mid(around.cursor);
    }
    case Qt::ImCurrentSelection: {
        if (state_->opening_.holding())
            return QString();
        const ByteRange selected = selection();
        return QString::fromStdString(range_text(selected.start, selected.end));
    }
    default: return QsciScintilla::inputMethodQuery(query);
    }
    // Candidate windows sit at the caret, or below the composition's last
    // row, in this widget's coordinates.
    QRect at;
    if (state_->preedit_) {
        at = state_->preedit_->cursor_rectangle();
    } else {
        const PreeditRow row = preedit_row();
        at = QRect(row.caret, QSize(1, row.height));
    }
    return QRect(viewport()->mapTo(this, at.topLeft()), at.size());
}

// The caret's line around the caret, with the anchor held to its ends.
CodeEditor::Surrounding CodeEditor::surrounding() const
{
    if (const std::string* held = state_->opening_.text()) {
        // Until the text is put in, the caret is at its start.
        const std::string_view text = *held;
        std::size_t end = std::min({text.find('\n'), text.size(), surrounding_bytes});
        while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        return {QString::fromUtf8(text.data(), static_cast<qsizetype>(end)), 0, 0};
    }
    const std::size_t caret = cursor();
    const std::size_t line = text_line_of(caret);
    const std::size_t line_start = text_line_start(line);
    const std::size_t line_end = line + 1 < text_line_count() ? text_line_start(line + 1) - 1 : length();
    const std::size_t start =
        character_start(std::max(line_start, caret > surrounding_bytes ? caret - surrounding_bytes : 0));
    const std::size_t end = character_start(std::min(line_end, caret + surrounding_bytes));
    const std::size_t anchor = std::clamp(text_offset(SendScintilla(SCI_GETANCHOR)), start, end);
    const auto part = [this](std::size_t from, std::size_t to) { return QString::fromStdString(range_text(from, to)); };
    const QString before = part(start, caret);
    const QString after = part(caret, end);
    const auto anchor_at =
        static_cast<int>(anchor <= caret ? part(start, anchor).size() : before.size() + part(caret, anchor).size());
    return {before + after, static_cast<int>(before.size()), anchor_at};
}

void CodeEditor::inputMethodEvent(QInputMethodEvent* event)
{
    event->accept();
    // What an input method commits while we reset it was cancelled.
    if (state_->input_method_reset_.resetting() || isReadOnly())
        return;
    const QRect shown_before = state_->preedit_ ? state_->preedit_->extent() : QRect();
    state_->preedit_.reset();
    const bool committed = !event->commitString().isEmpty();
    if (committed)
        commit_input(event->commitString());
    if (!event->preeditString().isEmpty())
        state_->preedit_.emplace(*event, preedit_font());
    show_preedit(shown_before);
    if (state_->preedit_)
        emit composition_changed();
    // A commit changes the text around the caret; a composition only where
    // the candidates go.
    updateMicroFocus(committed ? Qt::ImQueryAll : Qt::ImCursorRectangle);
}

// One undo step of its own, so the typing after it begins a step of its own
// whatever the pause clock holds. The text goes in at once, in place of the
// selection: the library's character input would lay the caret's line out
// again for every character, many milliseconds each in a long line. Only
// overtyping needs that input, which replaces a character per character.
void CodeEditor::commit_input(const QString& text)
{
    record_removal();
    SendScintilla(SCI_BEGINUNDOACTION);
    if (SendScintilla(SCI_GETOVERTYPE) != 0) {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QsciScintilla::inputMethodEvent(&commit);
    } else {
        SendScintilla(SCI_REPLACESEL, 0UL, text.toUtf8().constData());
    }
    // A line the commit made long is cut within its step.
    flush_change();
    record_removal();
    SendScintilla(SCI_ENDUNDOACTION);
    // Either way the library remembers the caret's x.
    if (SendScintilla(SCI_GETCARETSTICKY) == SC_CARETSTICKY_OFF)
        state_->caret_x_ = caret_text_x();
}

// Redraws what the composition covered and covers now: the caret's row from
// the caret on, and the rows it wraps onto.
void CodeEditor::show_preedit(const QRect& shown_before)
{
    if (!state_->preedit_) {
        state_->rest_ = QPixmap();
        state_->rest_at_.reset();
        if (std::exchange(state_->scrolled_past_end_, false))
            SendScintilla(SCI_SETENDATLASTLINE, 1UL);
        viewport()->update(shown_before);
        return;
    }
    if (shown_before.isNull() && !caret_on_screen())
        SendScintilla(SCI_SCROLLCARET);
    PreeditRow row = preedit_row();
    QRect shown = state_->preedit_->lay_out(row);
    // The composition's last row shows, also below the text's last line.
    if (const int below = shown.bottom() + 1 - viewport()->height(); below > 0 && row.height > 0) {
        if (!std::exchange(state_->scrolled_past_end_, true))
            SendScintilla(SCI_SETENDATLASTLINE, 0UL);
        SendScintilla(SCI_LINESCROLL, 0UL, static_cast<long>((below + row.height - 1) / row.height));
        row = preedit_row();
        shown = state_->preedit_->lay_out(row);
    }
    refresh_rest();
    viewport()->update(shown_before.united(shown));
}

void CodeEditor::cancel_composition()
{
    if (!state_->preedit_)
        return;
    const QRect shown = state_->preedit_->extent();
    state_->preedit_.reset();
    show_preedit(shown);
    if (hasFocus())
        state_->input_method_reset_.reset();
}

bool CodeEditor::composition_takes_key(const QKeyEvent& event, int command)
{
    if (!state_->preedit_)
        return false;
    const bool cancels = event.key() == Qt::Key_Escape || command == static_cast<int>(QsciCommand::Undo)
        || command == static_cast<int>(QsciCommand::Redo);
    if (cancels)
        cancel_composition();
    return cancels;
}

void CodeEditor::undo()
{
    replay(false);
}

void CodeEditor::redo()
{
    replay(true);
}

void CodeEditor::focusOutEvent(QFocusEvent* event)
{
    // The input method learns of the focus change itself, and ends its
    // composition with or without a commit.
    if (state_->preedit_) {
        const QRect shown = state_->preedit_->extent();
        state_->preedit_.reset();
        show_preedit(shown);
    }
    QsciScintilla::focusOutEvent(event);
}

PreeditRow CodeEditor::preedit_row() const
{
    PreeditRow row;
    row.position = SendScintilla(SCI_GETCURRENTPOS);
    const auto position = static_cast<long>(row.position);
    row.caret = QPoint(static_cast<int>(SendScintilla(SCI_POINTXFROMPOSITION, 0UL, position)),
        static_cast<int>(SendScintilla(SCI_POINTYFROMPOSITION, 0UL, position)));
    const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    row.height = static_cast<int>(SendScintilla(SCI_TEXTHEIGHT, static_cast<unsigned long>(line)));
    // The library puts the baseline a font's descent above the row's bottom.
    row.ascent = row.height - qRound(QFontMetricsF(preedit_font(), viewport()).descent());
    row.text_left = text_left() - static_cast<int>(SendScintilla(SCI_GETXOFFSET));
    row.right = viewport()->width();
    row.text_right = row.right - static_cast<int>(SendScintilla(SCI_GETMARGINRIGHT));
    row.wraps = SendScintilla(SCI_GETWRAPMODE) != SC_WRAP_NONE;
    row.caret_width = std::max(1, static_cast<int>(SendScintilla(SCI_GETCARETWIDTH)));
    return row;
}

// The text's font as the library draws it, zoomed in or out.
QFont CodeEditor::preedit_font() const
{
    QFont drawn = font();
    if (const long zoom = SendScintilla(SCI_GETZOOM); zoom != 0)
        drawn.setPointSizeF(std::max(2.0, drawn.pointSizeF() + static_cast<double>(zoom)));
    return drawn;
}

// The row as the library drew it from the caret on, less the caret itself,
// taken once for the whole composition: the text does not change meanwhile.
void CodeEditor::refresh_rest()
{
    const PreeditRow row = preedit_row();
    if (state_->rest_at_ == row)
        return;
    state_->rest_at_ = row;
    state_->rest_ = QPixmap();
    const QRect area(
        QPoint(row.caret.x() + row.caret_width, row.caret.y()), QPoint(row.right - 1, row.caret.y() + row.height - 1));
    if (area.isEmpty())
        return;
    const qreal ratio = viewport()->devicePixelRatioF();
    QPixmap pixels(area.size() * ratio);
    pixels.setDevicePixelRatio(ratio);
    state_->capturing_rest_ = true;
    viewport()->render(&pixels, QPoint(), QRegion(area));
    state_->capturing_rest_ = false;
    state_->rest_ = std::move(pixels);
}

void CodeEditor::paint_preedit(const QPaintEvent& event)
{
    if (!state_->preedit_ || state_->capturing_rest_)
        return;
    const PreeditRow row = preedit_row();
    if (!event.region().intersects(state_->preedit_->lay_out(row)))
        return;
    // After a scroll or a resize the row is taken again, and drawn then.
    const bool rest_current = state_->rest_at_ == row;
    if (!rest_current) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!state_->preedit_)
                    return;
                refresh_rest();
                viewport()->update(state_->preedit_->extent());
            },
            Qt::QueuedConnection);
    }
    PreeditColours colours;
    colours.text = library_colour(SendScintilla(SCI_STYLEGETFORE, static_cast<unsigned long>(STYLE_DEFAULT)));
    const bool caret_line = SendScintilla(SCI_GETCARETLINEVISIBLE) != 0 && SendScintilla(SCI_GETFOCUS) != 0;
    colours.background =
        library_colour(caret_line ? SendScintilla(SCI_GETCARETLINEBACK)
                                  : SendScintilla(SCI_STYLEGETBACK, static_cast<unsigned long>(STYLE_DEFAULT)));
    colours.caret = library_colour(SendScintilla(SCI_GETCARETFORE));
    colours.highlight = ThemeRegistry::instance().colour("selection.background");
    QPainter painter(viewport());
    state_->preedit_->paint(painter, colours, rest_current ? state_->rest_ : QPixmap());
}

} // namespace scrivlet::kit
