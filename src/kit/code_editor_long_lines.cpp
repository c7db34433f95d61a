#include "src/kit/code_editor.h"
#include "src/kit/code_editor_state.h"

#include <algorithm>
#include <cstddef>
#include <utility>

// Long lines have one story, the display pieces (code_editor/display_pieces.h):
// every road that puts text in cuts a line longer than
// DisplayPieces::long_line_bytes into pieces before the library lays it out.
// The only line that is long in the library is one an insertion made (a
// paste, a drop) until its edit completes and cuts it: meanwhile it shows
// one part around the caret, with a note (code_editor/hidden_parts.h). What
// is here applies that part's styles and note to the library's lines and
// keeps the caret in it.
namespace scrivlet::kit {
namespace {

// The modification events the editor takes in ordinary editing.
constexpr int announced_edits = QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE
    | QsciScintillaBase::SC_MOD_CONTAINER;

std::size_t characters_in(std::string_view bytes)
{
    return static_cast<std::size_t>(std::count_if(
        bytes.begin(), bytes.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

// The library's characters, read in place.
class LibraryCharacters final : public HiddenParts::Characters {
public:
    explicit LibraryCharacters(const QsciScintillaBase& library) : library_(library) {}

    std::size_t start_of(std::size_t position) const override
    {
        for (int step = 0; step < 3 && position > 0; ++step) {
            const auto byte = static_cast<unsigned char>(
                library_.SendScintilla(QsciScintillaBase::SCI_GETCHARAT, static_cast<unsigned long>(position)));
            if ((byte & 0xC0) != 0x80)
                break;
            --position;
        }
        return position;
    }
    std::size_t after(std::size_t position) const override
    {
        return static_cast<std::size_t>(
            library_.SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, static_cast<unsigned long>(position)));
    }

private:
    const QsciScintillaBase& library_;
};

} // namespace

ByteRange CodeEditor::line_range(long line) const
{
    return {static_cast<std::size_t>(SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line))),
        static_cast<std::size_t>(SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line)))};
}

long CodeEditor::line_at(std::size_t position) const
{
    return SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
}

ByteRange CodeEditor::shown_part(ByteRange line) const
{
    return state_->hidden_.shown_part(line, LibraryCharacters(*this));
}

std::vector<ByteRange> CodeEditor::shown_parts_within(ByteRange range) const
{
    std::vector<ByteRange> parts;
    const long last_line = line_at(range.end);
    std::size_t from = range.start;
    for (long line = line_at(range.start); line <= last_line && from < range.end; ++line) {
        const ByteRange whole = line_range(line);
        const ByteRange shown = shown_part(whole);
        // The line break after a line, one byte or two, is shown with it.
        const auto after_line =
            static_cast<std::size_t>(SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line + 1)));
        const std::size_t next_line = std::min(range.end, after_line);
        const std::size_t shown_end = shown.end == whole.end ? next_line : shown.end;
        const std::size_t start = std::max(from, shown.start);
        const std::size_t end = std::min(range.end, shown_end);
        if (start < end) {
            if (!parts.empty() && parts.back().end == start)
                parts.back().end = end;
            else
                parts.push_back({start, end});
        }
        from = next_line;
    }
    return parts;
}

void CodeEditor::set_style(ByteRange range, int style)
{
    if (range.start >= range.end)
        return;
    SendScintilla(SCI_STARTSTYLING, static_cast<unsigned long>(range.start), 0L);
    SendScintilla(SCI_SETSTYLING, static_cast<unsigned long>(range.end - range.start), static_cast<long>(style));
    end_styling();
}

// The library asks for styles up to what it draws whenever its styled end
// lies before that, and then counts every line's layout as changed: a long
// line in view would be checked byte by byte at each paint, the caret's
// blinks included. Styles here come from the editor's own list of stretches
// still to style, so the library is told that nothing waits.
void CodeEditor::end_styling()
{
    SendScintilla(SCI_STARTSTYLING, static_cast<unsigned long>(SendScintilla(SCI_GETLENGTH)), 0L);
}

// Every road holds a long line as display pieces: no line of a text put in
// is long in the library, and notes of the text going out go with it.
void CodeEditor::fit_long_lines_of_text()
{
    state_->hidden_.clear();
    SendScintilla(SCI_ANNOTATIONSETVISIBLE, ANNOTATION_HIDDEN);
}

bool CodeEditor::line_noted(long line) const
{
    return SendScintilla(SCI_ANNOTATIONGETLINES, static_cast<unsigned long>(line)) != 0;
}

std::size_t CodeEditor::characters_between(std::size_t start, std::size_t end) const
{
    const TextParts parts = text_parts();
    const std::size_t split = parts.head.size();
    const auto piece = [](std::string_view part, std::size_t from, std::size_t to) {
        return from < to ? part.substr(from, to - from) : std::string_view();
    };
    return characters_in(piece(parts.head, std::min(start, split), std::min(end, split)))
        + characters_in(piece(parts.tail, std::max(start, split) - split, std::max(end, split) - split));
}

// The note says where the part shown starts, unless it is the line's start.
void CodeEditor::note_line(long line, ByteRange range, ByteRange shown)
{
    const std::string note = HiddenParts::note(
        shown.start > range.start ? std::optional(characters_between(range.start, shown.start) + 1) : std::nullopt);
    const auto number = static_cast<unsigned long>(line);
    std::string current(
        static_cast<std::size_t>(SendScintilla(SCI_ANNOTATIONGETTEXT, number, static_cast<char*>(nullptr))), '\0');
    SendScintilla(SCI_ANNOTATIONGETTEXT, number, current.data());
    if (current == note)
        return;
    SendScintilla(SCI_ANNOTATIONSETVISIBLE, ANNOTATION_STANDARD);
    SendScintilla(SCI_ANNOTATIONSETTEXT, number, note.c_str());
    SendScintilla(SCI_ANNOTATIONSETSTYLE, number, static_cast<long>(note_style()));
}

// An edit's lines were cut into pieces as it completed: a note that a long
// insertion left while it went in goes.
void CodeEditor::fit_edited_lines(const TextChange& change)
{
    const long last = line_at(held_position(change.start + change.inserted.size()));
    for (long line = line_at(held_position(change.start)); line <= last; ++line) {
        if (line_noted(line))
            fit_line(line, 0, 0, true);
    }
}

// An edit from `edit_start` that removed `removed` bytes may have shifted
// hidden bytes into a long line's shown part, shown ones out of it, or made
// the line short again; the colouring that follows an edit restyles what
// it changed.
void CodeEditor::fit_line(long line, std::size_t edit_start, std::size_t removed, bool whole)
{
    const ByteRange range = line_range(line);
    const bool noted = line_noted(line);
    const std::optional<std::size_t> previous_start = state_->hidden_.start_in(range);
    if (!HiddenParts::long_line(range)) {
        state_->hidden_.set_start(range, std::nullopt);
        if (noted)
            SendScintilla(SCI_ANNOTATIONSETTEXT, static_cast<unsigned long>(line), static_cast<const char*>(nullptr));
        if (noted || whole)
            set_style(range, 0);
        return;
    }
    const ByteRange shown = shown_part(range);
    state_->hidden_.set_start(range, shown.start);
    // Counting the characters before the part costs as much as the line is
    // long: only when their number may have changed.
    if (whole || !noted || edit_start < shown.start || shown.start != previous_start.value_or(range.start))
        note_line(line, range, shown);
    set_style({range.start, shown.start}, hidden_style());
    if (whole) {
        set_style(shown, 0);
    } else {
        // Bytes that a deletion pulled in from the hidden parts.
        const std::size_t uncovered = shown.end > removed ? shown.end - removed : 0;
        set_style({std::max({shown.start, edit_start, uncovered}), shown.end}, 0);
        set_style({shown.start, std::min(shown.end, previous_start.value_or(range.start))}, 0);
    }
    set_style({shown.end, range.end}, hidden_style());
}

// Text this long may make a line that the library would lay out whole
// before the change event comes.
void CodeEditor::watch_insertion(std::size_t bytes)
{
    if (bytes <= DisplayPieces::long_line_bytes)
        return;
    const bool shown = SendScintilla(SCI_ANNOTATIONGETVISIBLE) != ANNOTATION_HIDDEN;
    // Ours are cut into pieces before anything lays them out; the library's
    // notification that they are in would only copy them, once as UTF-16.
    if (state_->programmatic_ && !shown)
        return;
    state_->long_insertion_ = shown;
    // Shown notes would make the library lay out the new line at once.
    if (shown)
        SendScintilla(SCI_ANNOTATIONSETVISIBLE, ANNOTATION_HIDDEN);
    SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(announced_edits | SC_MOD_INSERTTEXT));
}

// Inside the library's notification that the text is in: styling is all
// that may change there.
void CodeEditor::fit_long_insertion(std::size_t position, std::string_view inserted)
{
    SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(announced_edits));
    const bool notes_were_shown = state_->long_insertion_.value_or(false);
    state_->long_insertion_.reset();
    if (notes_were_shown)
        SendScintilla(SCI_ANNOTATIONSETVISIBLE, ANNOTATION_STANDARD);
    const long first = line_at(position);
    long line = first;
    // Lines after the first start inside the insertion; the last one may
    // carry hidden bytes of the line it was split from.
    const auto fit_if_long = [&] {
        const ByteRange range = line_range(line);
        if (HiddenParts::long_line(range))
            fit_line(line, line == first ? position : range.start, 0, line != first);
    };
    fit_if_long();
    std::size_t line_start = 0;
    for (std::size_t at = inserted.find('\n'); at != std::string_view::npos; at = inserted.find('\n', at + 1)) {
        ++line;
        line_start = at + 1;
        const std::size_t next = inserted.find('\n', line_start);
        if (next == std::string_view::npos || next - line_start > DisplayPieces::long_line_bytes)
            fit_if_long();
    }
}

bool CodeEditor::show_caret_part()
{
    const auto caret = static_cast<std::size_t>(SendScintilla(SCI_GETCURRENTPOS));
    const long line = line_at(caret);
    if (!line_noted(line))
        return false;
    const ByteRange range = line_range(line);
    const ByteRange shown = shown_part(range);
    if (caret >= shown.start && caret <= shown.end)
        return false;
    const ByteRange moved = state_->hidden_.centre_on(range, caret, LibraryCharacters(*this));
    note_line(line, range, moved);
    set_style({range.start, moved.start}, hidden_style());
    set_style(moved, 0);
    set_style({moved.end, range.end}, hidden_style());
    count_rows_again(line);
    restyle({text_offset(static_cast<long>(moved.start)), text_offset(static_cast<long>(moved.end))});
    return true;
}

// The library counts a line's rows again only after an edit of its text,
// while the part a line hides decides them as well: a byte put in and taken
// out again, kept out of the undo history, has it count them.
void CodeEditor::count_rows_again(long line)
{
    if (wrapMode() == WrapNone)
        return;
    const auto end = static_cast<unsigned long>(line_range(line).end);
    const long read_only = SendScintilla(SCI_GETREADONLY);
    const long collecting = SendScintilla(SCI_GETUNDOCOLLECTION);
    SendScintilla(SCI_SETREADONLY, 0UL);
    SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
    const bool programmatic = std::exchange(state_->programmatic_, true);
    // In, then out: every position after the line's end moves and comes
    // back. The library's insertion drops the selection to a caret, so it
    // is put back; replacing a target instead would keep it but end the
    // undo step that typed keys are gathered into.
    const long anchor = SendScintilla(SCI_GETANCHOR);
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    SendScintilla(SCI_INSERTTEXT, end, " ");
    SendScintilla(SCI_DELETERANGE, end, 1L);
    SendScintilla(SCI_SETSELECTION, static_cast<unsigned long>(caret), anchor);
    state_->programmatic_ = programmatic;
    SendScintilla(SCI_SETUNDOCOLLECTION, static_cast<unsigned long>(collecting));
    SendScintilla(SCI_SETREADONLY, static_cast<unsigned long>(read_only));
}

void CodeEditor::keep_caret_in_shown_part()
{
    const auto caret = static_cast<std::size_t>(SendScintilla(SCI_GETCURRENTPOS));
    const long line = line_at(caret);
    if (!line_noted(line))
        return;
    const ByteRange shown = shown_part(line_range(line));
    const std::size_t kept = std::clamp(caret, shown.start, shown.end);
    if (kept != caret)
        SendScintilla(SCI_SETSELECTION, static_cast<unsigned long>(kept), SendScintilla(SCI_GETANCHOR));
}

} // namespace scrivlet::kit
