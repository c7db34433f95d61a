/*
 * Keeps a sorted list of artificial line breaks in step with a document, and converts text to and
 * from the form that holds them. Cutting a text yields the broken-up copy together with the
 * breaks' positions, in ascending order. Every lookup and shift relies on that order through
 * binary search, so each edit has to be reported at its position in the document as it stands
 * then.
 */
#include "src/kit/code_editor/display_pieces.h"

#include <algorithm>

namespace scrivlet::kit {
namespace {

bool continues_character(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

std::size_t DisplayPieces::breaks_before(std::size_t position) const
{
    return static_cast<std::size_t>(std::lower_bound(breaks_.begin(), breaks_.end(), position) - breaks_.begin());
}

bool DisplayPieces::is_break(std::size_t position) const
{
    return std::binary_search(breaks_.begin(), breaks_.end(), position);
}

// The i-th break sits at text offset breaks_[i] - i; the first break at
// the offset or after it is the first not before the position.
std::size_t DisplayPieces::to_library(std::size_t offset) const
{
    // With breaks at 256 and 513, their text offsets are 256 and 512. Offset 300 has one break
    // before it and gives 301, while offset 256 gives 256, the break itself.
    std::size_t low = 0;
    std::size_t high = breaks_.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (breaks_[middle] - middle < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return offset + low;
}

void DisplayPieces::inserted(std::size_t position, std::size_t length)
{
    for (auto it = std::lower_bound(breaks_.begin(), breaks_.end(), position); it != breaks_.end(); ++it)
        *it += length;
}

std::size_t DisplayPieces::removed(std::size_t position, std::size_t length)
{
    // With breaks at 256 and 513, removing 10 bytes at 250 drops the first, moves the second to
    // 503 and returns 1, so the text itself lost 9 bytes.
    const auto first = std::lower_bound(breaks_.begin(), breaks_.end(), position);
    const auto last = std::lower_bound(first, breaks_.end(), position + length);
    const auto gone = static_cast<std::size_t>(last - first);
    for (auto it = breaks_.erase(first, last); it != breaks_.end(); ++it)
        *it -= length;
    return gone;
}

void DisplayPieces::add_break(std::size_t position)
{
    const auto at = std::lower_bound(breaks_.begin(), breaks_.end(), position);
    // Shift before inserting: the insertion may reallocate and invalidate `at`, and the new break
    // must not be moved itself.
    for (auto it = at; it != breaks_.end(); ++it)
        *it += 1;
    breaks_.insert(at, position);
}

std::vector<std::size_t> DisplayPieces::cuts_of(std::string_view line)
{
    std::vector<std::size_t> cuts;
    if (line.size() <= long_line_bytes)
        return cuts;
    std::size_t start = 0;
    while (line.size() - start > piece_bytes) {
        std::size_t cut = start + piece_bytes;
        // From start 0 the window is bytes 192 to 255; a last space at 200 is found at 8, giving a
        // cut at 201.
        const std::size_t space = line.substr(cut - word_reach, word_reach).rfind(' ');
        if (space != std::string_view::npos)
            cut = cut - word_reach + space + 1;
        // Back to a character's start; a carriage return before a break
        // would make the two one line end in the library.
        while (cut > start + 1 && (continues_character(line[cut]) || line[cut - 1] == '\r'))
            --cut;
        cuts.push_back(cut);
        start = cut;
    }
    return cuts;
}

std::string DisplayPieces::with_breaks(std::string_view text, std::size_t base, std::vector<std::size_t>& breaks)
{
    std::string held;
    std::size_t line_start = 0;
    bool any = false;
    for (;;) {
        const std::size_t end = std::min(text.find('\n', line_start), text.size());
        const std::string_view line = text.substr(line_start, end - line_start);
        std::size_t from = 0;
        for (const std::size_t cut : cuts_of(line)) {
            if (!any) {
                held.reserve(text.size() + text.size() / piece_bytes + 1);
                held.assign(text.substr(0, line_start));
                any = true;
            }
            held.append(line.substr(from, cut - from));
            // `held` already contains the earlier breaks, so cuts at 256 and 512 are recorded as
            // 256 and 513 when base is 0.
            breaks.push_back(base + held.size());
            held.push_back('\n');
            from = cut;
        }
        if (any) {
            held.append(line.substr(from));
            if (end < text.size())
                held.push_back('\n');
        }
        if (end >= text.size())
            break;
        line_start = end + 1;
    }
    return held;
}

std::string DisplayPieces::without_breaks(
    std::string_view text, std::size_t base, const std::vector<std::size_t>& breaks)
{
    std::string plain;
    plain.reserve(text.size());
    std::size_t from = 0;
    for (const std::size_t position : breaks) {
        // Testing against `base` first keeps the unsigned subtraction from wrapping.
        if (position < base || position - base >= text.size())
            continue;
        plain.append(text.substr(from, position - base - from));
        from = position - base + 1;
    }
    plain.append(text.substr(from));
    return plain;
}

} // namespace scrivlet::kit
