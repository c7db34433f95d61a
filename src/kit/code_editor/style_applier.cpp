#include "src/kit/code_editor/style_applier.h"

#include "src/kit/theme_registry.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>
#include <map>
#include <utility>

namespace scrivlet::kit {
namespace {

constexpr int first_token_style = 1;

} // namespace

// Token kinds step over the library's own styles 32 to 39 (default text,
// line numbers, braces).
int StyleApplier::token_style(std::size_t kind_index)
{
    const int number = first_token_style + static_cast<int>(kind_index);
    return number < QsciScintillaBase::STYLE_DEFAULT ? number : number + 8;
}

int StyleApplier::style_number(std::string_view style)
{
    // Run styles name token kinds with dots ("comment.doc") where the theme
    // may use underscores ("comment_doc"); both spellings find the kind.
    static const std::map<std::string, int, std::less<>> numbers = [] {
        std::map<std::string, int, std::less<>> table;
        const auto& kinds = syntax_token_kinds();
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            std::string dotted = kinds[i];
            std::replace(dotted.begin(), dotted.end(), '_', '.');
            table.emplace(kinds[i], token_style(i));
            table.emplace(std::move(dotted), token_style(i));
        }
        return table;
    }();
    const auto it = numbers.find(style);
    return it == numbers.end() ? 0 : it->second;
}

ByteRange StyleApplier::wait(ByteRange range)
{
    std::vector<ByteRange> merged;
    merged.reserve(waiting_.size() + 1);
    bool placed = false;
    for (const ByteRange& pending : waiting_) {
        if (pending.end < range.start) {
            merged.push_back(pending);
        } else if (range.end < pending.start) {
            if (!placed)
                merged.push_back(range);
            placed = true;
            merged.push_back(pending);
        } else {
            range = {std::min(range.start, pending.start), std::max(range.end, pending.end)};
        }
    }
    if (!placed)
        merged.push_back(range);
    waiting_ = std::move(merged);
    return range;
}

std::vector<ByteRange> StyleApplier::take_within(ByteRange within)
{
    std::vector<ByteRange> taken;
    std::vector<ByteRange> left;
    for (const ByteRange& pending : waiting_) {
        const std::size_t start = std::max(pending.start, within.start);
        const std::size_t end = std::min(pending.end, within.end);
        if (start >= end) {
            left.push_back(pending);
            continue;
        }
        if (pending.start < start)
            left.push_back({pending.start, start});
        taken.push_back({start, end});
        if (end < pending.end)
            left.push_back({end, pending.end});
    }
    waiting_ = std::move(left);
    return taken;
}

void StyleApplier::shift(std::size_t position, std::size_t removed, std::size_t inserted)
{
    const auto move = [&](std::size_t offset) {
        if (offset <= position)
            return offset;
        if (offset < position + removed)
            return position;
        return offset - removed + inserted;
    };
    std::vector<ByteRange> kept;
    kept.reserve(waiting_.size());
    for (const ByteRange& range : waiting_) {
        const std::size_t start = range.start == position && inserted > 0 ? range.start + inserted : move(range.start);
        const ByteRange moved{start, std::max(start, move(range.end))};
        if (moved.start < moved.end)
            kept.push_back(moved);
    }
    waiting_ = std::move(kept);
}

// The runs are asked for a kilobyte of text at a time: a densely coloured
// text has a run every few bytes, and the runs of a whole screen of it are
// megabytes that the allocator maps afresh, and the kernel faults in, at
// every call. A slice's runs stay in memory the allocator keeps.
void StyleApplier::fill(ByteRange part, const HeldText& held, const Source& source, std::string& buffer)
{
    constexpr std::size_t slice_bytes = 1024;
    buffer.assign(part.end - part.start, '\0');
    const std::size_t text_start = held.text_offset(part.start);
    const std::size_t text_end = held.text_offset(part.end);
    // A run fills only its own slice's positions, so that a long run is
    // not written once per slice it touches.
    std::size_t slice_start = text_start;
    std::size_t low = part.start;
    do {
        const std::size_t slice_end = std::min(text_end, slice_start + slice_bytes);
        const std::size_t high = slice_end == text_end ? part.end : std::min(part.end, held.held_position(slice_end));
        // A slice's runs repeat a handful of styles: those found are looked
        // up again first.
        std::vector<std::pair<std::string_view, char>> found;
        for (const StyledRun& run : source({slice_start, slice_end})) {
            const std::size_t from = std::max(held.held_position(run.start), low);
            const std::size_t to = std::min(held.held_position(run.end), high);
            if (from >= to)
                continue;
            auto known = std::find_if(
                found.begin(), found.end(), [&run](const auto& entry) { return entry.first == run.style; });
            if (known == found.end())
                known = found.insert(found.end(), {run.style, static_cast<char>(style_number(run.style))});
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(from - part.start),
                buffer.begin() + static_cast<std::ptrdiff_t>(to - part.start), known->second);
        }
        slice_start = slice_end;
        low = high;
    } while (slice_start < text_end);
}

// The library keeps a line's measures across a styling elsewhere only while
// its line end has the style of the line's last character, or plain text on
// an empty line: it compares the two, and measures the line again wherever
// they differ. A line ending in a token styled apart (a formula row ending
// in \\) would then be measured again after every styling anywhere, at a
// paint a whole screen of such lines at once. A line end is drawn as
// nothing, so it takes that style.
void StyleApplier::style_line_ends(
    Before before, std::string_view characters_head, std::string_view characters_tail, std::string& buffer)
{
    char line_style = before.character == '\n' ? 0 : before.style;
    bool after_return = before.character == '\r';
    std::size_t index = 0;
    for (const std::string_view characters : {characters_head, characters_tail}) {
        for (const char character : characters) {
            // A return not followed by a new line ended its line alone.
            if (std::exchange(after_return, false) && character != '\n')
                line_style = 0;
            if (character == '\n' || character == '\r') {
                buffer[index] = line_style;
                if (character == '\n')
                    line_style = 0;
                else
                    after_return = true;
            } else {
                line_style = buffer[index];
            }
            ++index;
        }
    }
}

} // namespace scrivlet::kit
