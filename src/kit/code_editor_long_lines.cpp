#include "src/kit/code_editor.h"

#include <algorithm>
#include <cstddef>

// Lines too long to lay out within a frame show only their start.
namespace scrivlet::kit {
namespace {

// The library lays a line out whole whenever it draws or wraps any part of
// it, at about 0.4 microseconds a byte: a line of several hundred kilobytes
// (markup or data written without line breaks) would hold the window for a
// quarter of a second after opening and on every key typed into it. Past
// this many bytes a line keeps its text under a style that is neither
// measured nor drawn, and a note under the line says so.
constexpr std::size_t shown_line_bytes = 20000;

constexpr const char* long_line_note = "此行过长，其余部分已隐藏，内容照常保存";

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

// A character start, so that no character is split between two styles.
std::optional<std::size_t> CodeEditor::hidden_tail_start(ByteRange line) const
{
    if (line.end - line.start <= shown_line_bytes)
        return std::nullopt;
    return character_start(line.start + shown_line_bytes);
}

void CodeEditor::set_style(ByteRange range, int style)
{
    if (range.start >= range.end)
        return;
    SendScintilla(SCI_STARTSTYLING, static_cast<unsigned long>(range.start), 0L);
    SendScintilla(SCI_SETSTYLING, static_cast<unsigned long>(range.end - range.start), static_cast<long>(style));
}

void CodeEditor::hide_long_line_tails(std::size_t start, std::string& styles) const
{
    const std::size_t end = start + styles.size();
    const long last_line = line_at(end);
    for (long line = line_at(start); line <= last_line; ++line) {
        const ByteRange range = line_range(line);
        const auto tail = hidden_tail_start(range);
        if (!tail)
            continue;
        const std::size_t from = std::max(start, *tail);
        const std::size_t to = std::min(end, range.end);
        if (from < to)
            std::fill(styles.begin() + static_cast<std::ptrdiff_t>(from - start),
                      styles.begin() + static_cast<std::ptrdiff_t>(to - start), static_cast<char>(hidden_style()));
    }
}

void CodeEditor::fit_long_lines_of_text()
{
    std::vector<long> long_lines;
    const TextParts parts = text_parts();
    std::size_t line_start = 0;
    std::size_t offset = 0;
    long line = 0;
    const auto end_line = [&](std::size_t end) {
        if (end - line_start > shown_line_bytes)
            long_lines.push_back(line);
        ++line;
    };
    for (const std::string_view part : {parts.head, parts.tail}) {
        for (std::size_t at = part.find('\n'); at != std::string_view::npos; at = part.find('\n', at + 1)) {
            end_line(offset + at);
            line_start = offset + at + 1;
        }
        offset += part.size();
    }
    end_line(offset);
    // Shown notes make the library lay out an edited line once more on every
    // edit, so they are shown only in texts that have them.
    SendScintilla(SCI_ANNOTATIONSETVISIBLE, long_lines.empty() ? ANNOTATION_HIDDEN : ANNOTATION_STANDARD);
    // Styling may move the buffer's gap, which the parts point around, so
    // the lines are found first.
    for (const long long_line : long_lines)
        fit_line(long_line, 0, 0, false);
}

bool CodeEditor::line_noted(long line) const
{
    return SendScintilla(SCI_ANNOTATIONGETLINES, static_cast<unsigned long>(line)) != 0;
}

void CodeEditor::fit_edited_lines(const TextChange& change)
{
    const long first = line_at(change.start);
    // The note stays with the first part of a line split by the edit, while
    // the last part may take hidden bytes along.
    const bool split_hidden = line_noted(first);
    fit_line(first, change.start, change.removed.size(), false);
    const std::string_view inserted = change.inserted;
    long line = first;
    std::size_t line_start = 0;
    for (std::size_t at = inserted.find('\n'); at != std::string_view::npos; at = inserted.find('\n', at + 1)) {
        // Lines wholly inside the insertion are new: only long ones need a look.
        if (line != first && at - line_start > shown_line_bytes)
            fit_line(line, 0, 0, false);
        ++line;
        line_start = at + 1;
    }
    if (line != first)
        fit_line(line, change.start + line_start, 0, split_hidden);
}

// An edit from `edit_start` that removed `removed` bytes may have shifted
// hidden bytes into a long line's shown start, shown ones past it, or made
// the line short again; the colouring that follows an edit restyles the
// line.
void CodeEditor::fit_line(long line, std::size_t edit_start, std::size_t removed, bool may_hold_hidden)
{
    const ByteRange range = line_range(line);
    const auto tail = hidden_tail_start(range);
    const bool noted = line_noted(line);
    if (!tail) {
        if (noted)
            SendScintilla(SCI_ANNOTATIONSETTEXT, static_cast<unsigned long>(line), static_cast<const char*>(nullptr));
        if (noted || may_hold_hidden)
            set_style(range, 0);
        return;
    }
    if (!noted) {
        SendScintilla(SCI_ANNOTATIONSETVISIBLE, ANNOTATION_STANDARD);
        SendScintilla(SCI_ANNOTATIONSETTEXT, static_cast<unsigned long>(line), long_line_note);
        SendScintilla(SCI_ANNOTATIONSETSTYLE, static_cast<unsigned long>(line), static_cast<long>(note_style()));
    }
    const std::size_t uncovered = *tail > removed ? *tail - removed : 0;
    set_style({std::max({range.start, edit_start, uncovered}), *tail}, 0);
    set_style({*tail, range.end}, hidden_style());
}

} // namespace scrivlet::kit
