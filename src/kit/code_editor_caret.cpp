#include "src/kit/code_editor.h"
#include "src/kit/code_editor/wrap_scheduler.h"
#include "src/kit/code_editor_state.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <Qsci/qscicommandset.h>

#include <algorithm>
#include <array>
#include <cstddef>

// The caret moves this editor makes itself in a wrapped text, where the
// library's own would first wrap every line still waiting.
namespace scrivlet::kit {
namespace {

using Sci = QsciScintillaBase;

// The key commands whose caret move this editor makes itself in a wrapped
// text, and whether each keeps the selection's anchor.
struct CaretCommand {
    int command;
    bool extend;
};

constexpr std::array caret_commands = {
    CaretCommand{Sci::SCI_DOCUMENTSTART, false},
    CaretCommand{Sci::SCI_DOCUMENTSTARTEXTEND, true},
    CaretCommand{Sci::SCI_DOCUMENTEND, false},
    CaretCommand{Sci::SCI_DOCUMENTENDEXTEND, true},
    CaretCommand{Sci::SCI_HOME, false},
    CaretCommand{Sci::SCI_HOMEEXTEND, true},
    CaretCommand{Sci::SCI_VCHOME, false},
    CaretCommand{Sci::SCI_VCHOMEEXTEND, true},
    CaretCommand{Sci::SCI_LINEEND, false},
    CaretCommand{Sci::SCI_LINEENDEXTEND, true},
    CaretCommand{Sci::SCI_CHARLEFT, false},
    CaretCommand{Sci::SCI_CHARLEFTEXTEND, true},
    CaretCommand{Sci::SCI_CHARRIGHT, false},
    CaretCommand{Sci::SCI_CHARRIGHTEXTEND, true},
    CaretCommand{Sci::SCI_WORDLEFT, false},
    CaretCommand{Sci::SCI_WORDLEFTEXTEND, true},
    CaretCommand{Sci::SCI_WORDRIGHT, false},
    CaretCommand{Sci::SCI_WORDRIGHTEXTEND, true},
    CaretCommand{Sci::SCI_LINEUP, false},
    CaretCommand{Sci::SCI_LINEUPEXTEND, true},
    CaretCommand{Sci::SCI_LINEDOWN, false},
    CaretCommand{Sci::SCI_LINEDOWNEXTEND, true},
};

// The commands after which the library's remembered caret x is what it was:
// moves by rows, and commands that move nothing.
bool keeps_caret_x(int command)
{
    switch (command) {
    case Sci::SCI_LINEUP:
    case Sci::SCI_LINEUPEXTEND:
    case Sci::SCI_LINEDOWN:
    case Sci::SCI_LINEDOWNEXTEND:
    case Sci::SCI_LINESCROLLUP:
    case Sci::SCI_LINESCROLLDOWN:
    case Sci::SCI_PAGEUP:
    case Sci::SCI_PAGEUPEXTEND:
    case Sci::SCI_PAGEDOWN:
    case Sci::SCI_PAGEDOWNEXTEND:
    case Sci::SCI_SELECTALL:
    case Sci::SCI_COPY:
    case Sci::SCI_CANCEL:
    case Sci::SCI_EDITTOGGLEOVERTYPE: return true;
    default: return false;
    }
}

// The commands after which the library remembers the caret's x.
bool chooses_caret_x(int command)
{
    switch (command) {
    case Sci::SCI_CLEAR:
    case Sci::SCI_DELETEBACK:
    case Sci::SCI_DELWORDLEFT:
    case Sci::SCI_DELWORDRIGHT:
    case Sci::SCI_NEWLINE:
    case Sci::SCI_TAB:
    case Sci::SCI_BACKTAB:
    case Sci::SCI_UNDO:
    case Sci::SCI_CUT:
    case Sci::SCI_PASTE: return true;
    default:
        return std::any_of(caret_commands.begin(), caret_commands.end(), [command](const CaretCommand& move) {
            return move.command == command;
        }) && !keeps_caret_x(command);
    }
}

// A search request as the library's interface lays it out.
struct TextToFind {
    struct Range {
        long first;
        long last;
    };
    Range range;
    const char* text;
    Range found;
};

} // namespace

void CodeEditor::follow_caret_x(int command, const QString& text, ByteRange selected_before)
{
    // Typed text goes in by the library's character input, which remembers
    // the caret's x as its commands do.
    const bool typed = !command && !text.isEmpty() && text[0].isPrint();
    if (command ? keeps_caret_x(command) : !typed && selection() == selected_before)
        return;
    if ((typed || chooses_caret_x(command)) && SendScintilla(SCI_GETCARETSTICKY) == SC_CARETSTICKY_OFF)
        state_->caret_x_ = caret_text_x();
    else
        state_->caret_x_.reset();
}

// A left press in a margin that takes clicks (the fold margin), or with
// Ctrl in any margin (selecting everything), leaves the library's
// remembered x; any other left press sets it, and its release sets it to the
// caret's.
void CodeEditor::follow_press(const QMouseEvent& press)
{
    state_->release_chooses_x_ = false;
    const double x = press.position().x();
    long left = 0;
    const long margins = SendScintilla(SCI_GETMARGINS);
    for (long margin = 0; margin < margins; ++margin) {
        const auto number = static_cast<unsigned long>(margin);
        const long width = SendScintilla(SCI_GETMARGINWIDTHN, number);
        if (press.button() == Qt::LeftButton && x >= static_cast<double>(left) && x < static_cast<double>(left + width)
            && (SendScintilla(SCI_GETMARGINSENSITIVEN, number) || press.modifiers() & Qt::ControlModifier))
            return;
        left += width;
    }
    state_->caret_x_.reset();
    state_->release_chooses_x_ = press.button() == Qt::LeftButton;
}

std::optional<std::size_t> CodeEditor::caret_target(int command) const
{
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const auto line =
        static_cast<unsigned long>(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret)));
    const auto at = [](long position) { return std::optional(static_cast<std::size_t>(position)); };
    const auto position = static_cast<std::size_t>(caret);
    switch (command) {
    case SCI_DOCUMENTSTART:
    case SCI_DOCUMENTSTARTEXTEND: return 0;
    case SCI_DOCUMENTEND:
    case SCI_DOCUMENTENDEXTEND: return static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH));
    case SCI_HOME:
    case SCI_HOMEEXTEND: return at(SendScintilla(SCI_POSITIONFROMLINE, line));
    case SCI_LINEEND:
    case SCI_LINEENDEXTEND: return at(SendScintilla(SCI_GETLINEENDPOSITION, line));
    case SCI_VCHOME:
    case SCI_VCHOMEEXTEND: {
        // The first character after the indentation, or the line's start
        // when the caret is there already.
        const long indent = SendScintilla(SCI_GETLINEINDENTPOSITION, line);
        return at(caret == indent ? SendScintilla(SCI_POSITIONFROMLINE, line) : indent);
    }
    case SCI_CHARLEFT:
    case SCI_CHARRIGHT: {
        // A selection collapses to its near end.
        const auto selected_start = static_cast<std::size_t>(SendScintilla(SCI_GETSELECTIONSTART));
        const auto selected_end = static_cast<std::size_t>(SendScintilla(SCI_GETSELECTIONEND));
        if (selected_start != selected_end)
            return command == SCI_CHARLEFT ? selected_start : selected_end;
        return at(SendScintilla(command == SCI_CHARLEFT ? SCI_POSITIONBEFORE : SCI_POSITIONAFTER, position));
    }
    case SCI_CHARLEFTEXTEND: return at(SendScintilla(SCI_POSITIONBEFORE, position));
    case SCI_CHARRIGHTEXTEND: return at(SendScintilla(SCI_POSITIONAFTER, position));
    case SCI_WORDLEFT:
    case SCI_WORDLEFTEXTEND: return next_word_start(position, -1);
    case SCI_WORDRIGHT:
    case SCI_WORDRIGHTEXTEND: return next_word_start(position, 1);
    case SCI_LINEUP:
    case SCI_LINEUPEXTEND: return row_step_target(position, -1);
    case SCI_LINEDOWN:
    case SCI_LINEDOWNEXTEND: return row_step_target(position, 1);
    default: return std::nullopt;
    }
}

// Past the run of characters of one class next to the position, then, going
// right, past the spaces after it; going left, spaces before the position
// are passed first.
std::size_t CodeEditor::next_word_start(std::size_t position, int direction) const
{
    const auto run_end = [this, direction](std::size_t from) {
        return static_cast<std::size_t>(SendScintilla(
            direction < 0 ? SCI_WORDSTARTPOSITION : SCI_WORDENDPOSITION, static_cast<unsigned long>(from), 0L));
    };
    if (direction < 0) {
        if (position == 0)
            return 0;
        const std::size_t run = run_end(position);
        return run > 0 && space_at(run) ? run_end(run) : run;
    }
    const std::size_t run = run_end(position);
    return run < static_cast<std::size_t>(SendScintilla(SCI_GETLENGTH)) && space_at(run) ? run_end(run) : run;
}

// Whether the character at `position`, which starts a run of its class,
// is of the library's space class. Bytes below 0x80 are classed by the
// document's table; other characters by the library's word-start test: a
// character of another class than the one before it starts a word unless it
// is a space or a line end.
bool CodeEditor::space_at(std::size_t position) const
{
    const auto byte = static_cast<unsigned char>(SendScintilla(SCI_GETCHARAT, static_cast<unsigned long>(position)));
    if (byte < 0x80) {
        std::string spaces(
            static_cast<std::size_t>(SendScintilla(SCI_GETWHITESPACECHARS, 0UL, static_cast<char*>(nullptr))), '\0');
        SendScintilla(SCI_GETWHITESPACECHARS, 0UL, spaces.data());
        return spaces.find(static_cast<char>(byte)) != std::string::npos;
    }
    const auto end = static_cast<long>(SendScintilla(SCI_POSITIONAFTER, static_cast<unsigned long>(position)));
    const std::string character = held_bytes(position, static_cast<std::size_t>(end));
    if (character == "\u2028" || character == "\u2029")
        return false;
    TextToFind request{{static_cast<long>(position), end}, character.c_str(), {0, 0}};
    return SendScintilla(SCI_FINDTEXT, static_cast<unsigned long>(SCFIND_MATCHCASE | SCFIND_WORDSTART), &request)
        != static_cast<long>(position);
}

// The library's row move: the point one row above or below the caret at the
// remembered x, stepped back while a wrapped line leaves it on the caret's
// row or past the next one. Done here only while both lines' rows are
// counted as laid out, where the answer is the same as once every line is
// wrapped.
std::optional<std::size_t> CodeEditor::row_step_target(std::size_t caret, int direction) const
{
    if (!state_->caret_x_)
        return std::nullopt;
    const auto y_of = [this](long position) { return SendScintilla(SCI_POINTYFROMPOSITION, 0UL, position); };
    const auto start = static_cast<long>(caret);
    const long y = y_of(start);
    const long aim_y = y + direction * SendScintilla(SCI_TEXTHEIGHT, 0UL);
    const long x = *state_->caret_x_ + text_left() - SendScintilla(SCI_GETXOFFSET);
    long target = SendScintilla(SCI_POSITIONFROMPOINT, static_cast<unsigned long>(x), aim_y);
    if (direction < 0) {
        while (target > 0 && y_of(target) == y)
            --target;
    } else if (target != SendScintilla(SCI_GETLENGTH)) {
        while (target > start && y_of(target) > aim_y)
            --target;
    }
    // Out of the middle of a character, towards the move.
    if (direction < 0)
        target = SendScintilla(SCI_POSITIONBEFORE, static_cast<unsigned long>(target + 1));
    else if (target > 0)
        target = SendScintilla(SCI_POSITIONAFTER, static_cast<unsigned long>(target - 1));
    const auto line_of = [this](long position) {
        return SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    };
    if (!line_settled(line_of(start)) || !line_settled(line_of(target)))
        return std::nullopt;
    return static_cast<std::size_t>(target);
}

bool CodeEditor::line_settled(long line) const
{
    // Notes shown under a line add rows that the row moves step over.
    const auto number = static_cast<unsigned long>(line);
    if (!SendScintilla(SCI_GETLINEVISIBLE, number) || SendScintilla(SCI_ANNOTATIONGETLINES, number) != 0)
        return false;
    const long rows = SendScintilla(SCI_VISIBLEFROMDOCLINE, number + 1) - SendScintilla(SCI_VISIBLEFROMDOCLINE, number);
    return rows == SendScintilla(SCI_WRAPCOUNT, number);
}

bool CodeEditor::move_caret_unwrapped(int command)
{
    // Unwrapped text has nothing waiting; several, rectangular or line
    // selections and virtual space are the library's to move.
    if (wrapMode() == WrapNone || SendScintilla(SCI_GETSELECTIONS) > 1
        || SendScintilla(SCI_GETSELECTIONMODE) != SC_SEL_STREAM || SendScintilla(SCI_GETMOVEEXTENDSSELECTION)
        || SendScintilla(SCI_GETVIRTUALSPACEOPTIONS) != SCVS_NONE)
        return false;
    if (command == SCI_DELWORDLEFT || command == SCI_DELWORDRIGHT) {
        delete_to_word_start(command == SCI_DELWORDLEFT ? -1 : 1);
        return true;
    }
    if (command == SCI_PAGEUP || command == SCI_PAGEUPEXTEND || command == SCI_PAGEDOWN
        || command == SCI_PAGEDOWNEXTEND)
        return move_by_page(command == SCI_PAGEUP || command == SCI_PAGEUPEXTEND ? -1 : 1,
            command == SCI_PAGEUPEXTEND || command == SCI_PAGEDOWNEXTEND);
    const auto move = std::find_if(caret_commands.begin(), caret_commands.end(),
        [command](const CaretCommand& known) { return known.command == command; });
    if (move == caret_commands.end())
        return false;
    const std::optional<std::size_t> target = caret_target(command);
    // The library steps out of folded lines.
    if (!target
        || !SendScintilla(SCI_GETLINEVISIBLE, static_cast<unsigned long>(SendScintilla(SCI_LINEFROMPOSITION, *target))))
        return false;
    const auto anchor = move->extend ? static_cast<unsigned long>(SendScintilla(SCI_GETANCHOR)) : *target;
    // Scrolls by the heights known now; lines not yet wrapped count as
    // they were last laid out.
    SendScintilla(SCI_SETSEL, anchor, static_cast<long>(*target));
    if (!keeps_caret_x(command)) {
        SendScintilla(SCI_CHOOSECARETX);
        state_->caret_x_ = caret_text_x();
    }
    // Wrapping the lines shown can push the caret out of view again.
    state_->caret_reveals_left_ = 4;
    return true;
}

// The view scrolls by a page less a row, at most to where the text's last
// row is at its bottom, and the caret goes as many rows at the remembered x,
// from where it was in the view before. The rows counted are the lines'
// layouts at this width, so the move is the one a fully wrapped text makes.
bool CodeEditor::move_by_page(int direction, bool extend)
{
    if (!state_->caret_x_ || !SendScintilla(SCI_GETENDATLASTLINE))
        return false;
    const long height = SendScintilla(SCI_TEXTHEIGHT, 0UL);
    const long screen = SendScintilla(SCI_LINESONSCREEN);
    const long page = std::max(screen - 1, 1L);
    const long caret_y = SendScintilla(SCI_POINTYFROMPOSITION, 0UL, SendScintilla(SCI_GETCURRENTPOS));
    const ViewRow top = top_row();
    if (caret_y < 0 || caret_y >= screen * height || !rows_settled(top, caret_y / height + 1))
        return false;
    long shift = step_rows(top, -page).rows;
    if (direction > 0) {
        const long ahead = step_rows(top, page + screen).rows;
        shift = std::min(page, ahead - screen);
    }
    const RowStep moved = step_rows(top, shift);
    show_from(moved.at);
    const long target = SendScintilla(SCI_POSITIONFROMPOINT,
        static_cast<unsigned long>(*state_->caret_x_ + text_left() - SendScintilla(SCI_GETXOFFSET)),
        caret_y + (direction * page - moved.rows) * height);
    const ViewRow shown = top_row();
    if (shown.line != moved.at.line || shown.row != moved.at.row || !rows_settled(moved.at, screen)
        || !line_settled(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(target)))) {
        show_from(top);
        return false;
    }
    const long anchor = extend ? SendScintilla(SCI_GETANCHOR) : target;
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(anchor), target);
    state_->caret_reveals_left_ = 4;
    return true;
}

// From the caret, whatever is selected; deleting forwards first leaves the
// selection at the caret and is one undo step of its own.
void CodeEditor::delete_to_word_start(int direction)
{
    const auto caret = static_cast<std::size_t>(SendScintilla(SCI_GETCURRENTPOS));
    const std::size_t end = next_word_start(caret, direction);
    const std::size_t start = std::min(caret, end);
    record_removal();
    if (direction > 0) {
        SendScintilla(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(caret));
        SendScintilla(SCI_BEGINUNDOACTION);
    }
    SendScintilla(SCI_DELETERANGE, static_cast<unsigned long>(start), static_cast<long>(std::max(caret, end) - start));
    if (direction > 0)
        SendScintilla(SCI_ENDUNDOACTION);
    SendScintilla(SCI_SCROLLCARET);
    SendScintilla(SCI_CHOOSECARETX);
    state_->caret_x_ = caret_text_x();
    state_->caret_reveals_left_ = 4;
}

long CodeEditor::laid_rows(long line) const
{
    const auto number = static_cast<unsigned long>(line);
    if (!SendScintilla(SCI_GETLINEVISIBLE, number))
        return 0;
    const long notes = SendScintilla(SCI_ANNOTATIONGETVISIBLE) ? SendScintilla(SCI_ANNOTATIONGETLINES, number) : 0;
    return SendScintilla(SCI_WRAPCOUNT, number) + notes;
}

CodeEditor::RowStep CodeEditor::step_rows(ViewRow from, long rows) const
{
    const long lines = SendScintilla(SCI_GETLINECOUNT);
    long line = from.line;
    long row = from.row + rows;
    while (row < 0 && line > 0)
        row += laid_rows(--line);
    if (row < 0)
        return {{0, 0}, rows - row};
    for (long line_rows = laid_rows(line); row >= line_rows && line < lines; line_rows = laid_rows(line)) {
        row -= line_rows;
        if (++line == lines)
            return {{lines, 0}, rows - row};
    }
    return {{line, row}, rows};
}

// Whether the lines of `rows` rows from `top` are counted as laid out.
bool CodeEditor::rows_settled(ViewRow top, long rows) const
{
    const long lines = SendScintilla(SCI_GETLINECOUNT);
    for (long line = top.line, left = rows + top.row; line < lines && left > 0; ++line) {
        if (!SendScintilla(SCI_GETLINEVISIBLE, static_cast<unsigned long>(line)))
            continue;
        if (!line_settled(line))
            return false;
        left -= laid_rows(line);
    }
    return true;
}

CodeEditor::ViewRow CodeEditor::top_row() const
{
    const long first = SendScintilla(SCI_GETFIRSTVISIBLELINE);
    const long line = SendScintilla(SCI_DOCLINEFROMVISIBLE, static_cast<unsigned long>(first));
    return {line, first - SendScintilla(SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(line))};
}

// The lines coming into view are wrapped when drawn, so the view goes to
// the top line's first row and is drawn before it goes to the row itself.
void CodeEditor::show_from(ViewRow top)
{
    const auto line = static_cast<unsigned long>(top.line);
    SendScintilla(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(SendScintilla(SCI_VISIBLEFROMDOCLINE, line)));
    viewport()->repaint();
    SendScintilla(
        SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(SendScintilla(SCI_VISIBLEFROMDOCLINE, line) + top.row));
}

CodeEditor::ViewRow CodeEditor::row_of(std::size_t position) const
{
    const long line = line_at(position);
    const auto y_of = [this](
                          std::size_t at) { return SendScintilla(SCI_POINTYFROMPOSITION, 0UL, static_cast<long>(at)); };
    const long height = std::max(1L, SendScintilla(SCI_TEXTHEIGHT, static_cast<unsigned long>(line)));
    return {line, (y_of(position) - y_of(line_range(line).start)) / height};
}

// Counted from the view's top row by the rows the lines have at this width,
// not by those they had when last wrapped; a row only partly in view is out.
bool CodeEditor::row_in_view(ViewRow row) const
{
    return row >= top_row() && row < step_rows(top_row(), std::max(1L, SendScintilla(SCI_LINESONSCREEN))).at;
}

void CodeEditor::ensureCursorVisible()
{
    show_caret_part();
    // Unwrapped, a row is a line, and the library's own scroll, which also
    // scrolls sideways, is exact.
    if (wrapMode() == WrapNone) {
        SendScintilla(SCI_SCROLLCARET);
        return;
    }
    bring_wrap_width_up_to_date();
    const ViewRow row = row_of(static_cast<std::size_t>(SendScintilla(SCI_GETCURRENTPOS)));
    if (row_in_view(row))
        return;
    // As the library scrolls: the row at the top, or at the bottom.
    show_from(row < top_row() ? row : step_rows(row, 1 - std::max(1L, SendScintilla(SCI_LINESONSCREEN))).at);
}

void CodeEditor::scroll_to_row_of(std::size_t position, int offset_px)
{
    take_posted_layout();
    bring_wrap_width_up_to_date();
    const long height = std::max(1L, SendScintilla(SCI_TEXTHEIGHT, 0UL));
    show_from(step_rows(row_of(held_position(position)), -((offset_px + height / 2) / height)).at);
}

// A pane shown or hidden beside the editor gives it its new width only when
// the layout request that posted is delivered, at the next turn: rows counted
// before that would be those of the old width. The outermost layout first,
// as it sizes the ones inside it.
void CodeEditor::take_posted_layout()
{
    std::vector<QWidget*> ancestors;
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget())
        ancestors.push_back(widget);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        QCoreApplication::sendPostedEvents(*it, QEvent::LayoutRequest);
}

// The library takes a new width for wrapping when it next draws: rows
// counted before that would be those of the old width. At the width of the
// last paint there is nothing to take, and a paint now would lay out and
// draw the view once more before the paint the edit or move already asked
// for.
void CodeEditor::bring_wrap_width_up_to_date()
{
    if (!state_->wrap_->width_up_to_date())
        viewport()->repaint();
}

void CodeEditor::follow_key(int command)
{
    switch (command) {
    case SCI_LINEUP:
    case SCI_LINEUPEXTEND:
    case SCI_LINEDOWN:
    case SCI_LINEDOWNEXTEND:
    case SCI_PAGEUP:
    case SCI_PAGEUPEXTEND:
    case SCI_PAGEDOWN:
    case SCI_PAGEDOWNEXTEND: keep_caret_in_shown_part(); break;
    case SCI_UNDO:
    case SCI_REDO: ensureCursorVisible(); break;
    default:
        if (show_caret_part())
            ensureCursorVisible();
        break;
    }
}

void CodeEditor::reveal_caret()
{
    if (caret_on_screen()) {
        state_->caret_reveals_left_ = 0;
        return;
    }
    --state_->caret_reveals_left_;
    SendScintilla(SCI_SCROLLCARET);
}

int CodeEditor::text_left() const
{
    long left = SendScintilla(SCI_GETMARGINLEFT);
    const long margins = SendScintilla(SCI_GETMARGINS);
    for (long margin = 0; margin < margins; ++margin)
        left += SendScintilla(SCI_GETMARGINWIDTHN, static_cast<unsigned long>(margin));
    return static_cast<int>(left);
}

// As the library remembers it: the caret's x in the whole text's width.
int CodeEditor::caret_text_x() const
{
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    return static_cast<int>(SendScintilla(SCI_POINTXFROMPOSITION, 0UL, caret) + SendScintilla(SCI_GETXOFFSET))
        - text_left();
}

bool CodeEditor::caret_on_screen() const
{
    const long position = SendScintilla(SCI_GETCURRENTPOS);
    const long y = SendScintilla(SCI_POINTYFROMPOSITION, 0UL, position);
    const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    const long height = SendScintilla(SCI_TEXTHEIGHT, static_cast<unsigned long>(line));
    return y >= 0 && y + height <= viewport()->height();
}

} // namespace scrivlet::kit
