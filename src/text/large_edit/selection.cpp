/*
 * Reduces selections to sorted, disjoint byte ranges and turns UTF-16 ranges into byte ranges. The
 * primary selection enters the list first with its flag set, and merging carries that flag into
 * whichever range absorbs it. Both conversions are pure functions of their arguments.
 */
#include "src/text/large_edit/selection.h"

namespace scrivlet::large_editor {

std::vector<EditRange> merge_selection_ranges(
    const std::vector<Selection>& extras, std::uint64_t primary_start, std::uint64_t primary_end)
{
    std::vector<EditRange> items{{primary_start, primary_end, true}};
    for (const Selection& extra : extras)
        items.push_back({extra.start(), extra.end(), false});
    return merge_edit_ranges(std::move(items));
}

std::vector<EditRange> merge_edit_ranges(std::vector<EditRange> items)
{
    // Ascending starts let the loop below compare each item with the last merged range alone.
    std::stable_sort(items.begin(), items.end(),
        [](const EditRange& a, const EditRange& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    std::vector<EditRange> merged;
    for (const EditRange& item : items) {
        // Touching counts as overlap: [2,5) and [5,8) become [2,8). The max keeps a containing
        // range whole, so [0,10) followed by [2,4) still ends at 10.
        if (!merged.empty() && merged.back().end >= item.start) {
            merged.back().end = std::max(merged.back().end, item.end);
            merged.back().primary = merged.back().primary || item.primary;
        } else {
            merged.push_back(item);
        }
    }
    return merged;
}

std::pair<std::uint64_t, std::uint64_t> utf16_range_to_bytes(
    std::string_view text, std::uint64_t start, std::uint64_t end)
{
    // Walks characters; a unit count inside a surrogate pair rounds to the
    // character's start (for the start) or its end (for the end).
    auto byte_at = [&](std::uint64_t units, bool round_up) -> std::uint64_t {
        std::uint64_t counted = 0;
        std::size_t i = 0;
        while (i < text.size()) {
            if (counted >= units)
                return i;
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::uint64_t width = lead >= 0xF0 ? 2 : 1;
            std::size_t next = i + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
                ++next;
            // For "a" followed by a four-byte character, unit 2 lies inside the pair: a start
            // gives byte 1, an end gives byte 5.
            if (counted + width > units)
                return round_up ? next : i;
            counted += width;
            i = next;
        }
        return text.size();
    };
    const std::uint64_t byte_start = byte_at(start, false);
    // An empty range must stay empty; rounding its end up inside a pair would make it cover the
    // character.
    const std::uint64_t byte_end = end > start ? byte_at(end, true) : byte_start;
    return {byte_start, byte_end};
}

} // namespace scrivlet::large_editor
