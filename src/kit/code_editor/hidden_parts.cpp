/*
 * Picks the window of at most DisplayPieces::long_line_bytes bytes that an overlong line shows. A
 * sorted vector keeps the windows' starts, and a line without an entry shows its beginning.
 * centre_on stores a start, shift moves it with edits, and shown_part fits it to whole characters
 * and the line's end.
 */
#include "src/kit/code_editor/hidden_parts.h"

#include "src/kit/code_editor/display_pieces.h"

#include <algorithm>

namespace scrivlet::kit {

bool HiddenParts::long_line(ByteRange line)
{
    return line.end - line.start > DisplayPieces::long_line_bytes;
}

std::string HiddenParts::note(std::optional<std::size_t> first_character)
{
    if (!first_character)
        return "此行过长，其余部分已隐藏，内容照常保存";
    return "此行过长，只显示从第 " + std::to_string(*first_character) + " 个字符起的一段，其余部分已隐藏，内容照常保存";
}

std::optional<std::size_t> HiddenParts::start_in(ByteRange line) const
{
    const auto found = std::lower_bound(starts_.begin(), starts_.end(), line.start);
    if (found == starts_.end() || *found > line.end)
        return std::nullopt;
    return *found;
}

void HiddenParts::set_start(ByteRange line, std::optional<std::size_t> start)
{
    const auto first = std::lower_bound(starts_.begin(), starts_.end(), line.start);
    // Both ends count as inside the line, so starts that edits or a join of lines left there all
    // go.
    const auto last = std::upper_bound(first, starts_.end(), line.end);
    const auto at = starts_.erase(first, last);
    if (start && *start > line.start)
        starts_.insert(at, *start);
}

void HiddenParts::shift(std::size_t position, std::size_t removed, std::size_t inserted)
{
    for (std::size_t& start : starts_) {
        if (start <= position)
            continue;
        // With position 10, 5 bytes removed and 2 inserted, 12 becomes 10 and 20 becomes 17; the
        // order stays sorted.
        start = start < position + removed ? position : start - removed + inserted;
    }
}

ByteRange HiddenParts::shown_part(ByteRange line, const Characters& characters) const
{
    if (!long_line(line))
        return line;
    const std::size_t wanted = start_in(line).value_or(line.start);
    const std::size_t last_start = line.end - DisplayPieces::long_line_bytes;
    if (wanted < last_start) {
        const std::size_t start = characters.start_of(wanted);
        return {start, characters.start_of(start + DisplayPieces::long_line_bytes)};
    }
    const std::size_t start = characters.start_of(last_start);
    // Starting at the character before would exceed the limit, so the part begins at the next one.
    return {start < last_start ? characters.after(start) : start, line.end};
}

ByteRange HiddenParts::centre_on(ByteRange line, std::size_t caret, const Characters& characters)
{
    constexpr std::size_t half = DisplayPieces::long_line_bytes / 2;
    // A value at or before the line's start stores nothing. shown_part reads this raw start, and
    // the fitted one then replaces it.
    set_start(line, caret > half ? caret - half : 0);
    const ByteRange moved = shown_part(line, characters);
    set_start(line, moved.start);
    return moved;
}

} // namespace scrivlet::kit
