#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace scrivlet::large_editor {

// A selection of bytes; `head` is the caret and the direction is kept.
struct Selection {
    std::uint64_t anchor = 0;
    std::uint64_t head = 0;
    std::uint64_t start() const { return std::min(anchor, head); }
    std::uint64_t end() const { return std::max(anchor, head); }
    bool operator==(const Selection&) const = default;
};

// One normalised edit range; `primary` when it holds the primary selection.
struct EditRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool primary = false;
};

struct SelectionSnapshot {
    std::vector<Selection> extra_selections;
    std::uint64_t anchor = 0;
    std::uint64_t head = 0;
    bool operator==(const SelectionSnapshot&) const = default;
};

// Sorts ranges stably and merges overlapping or touching ones.
std::vector<EditRange> merge_edit_ranges(std::vector<EditRange> items);

// Sorted, non-overlapping ranges of all selections; touching ranges merge.
std::vector<EditRange> merge_selection_ranges(
    const std::vector<Selection>& extras, std::uint64_t primary_start, std::uint64_t primary_end);

// Byte range of a UTF-16 range of `text`.
std::pair<std::uint64_t, std::uint64_t> utf16_range_to_bytes(
    std::string_view text, std::uint64_t start, std::uint64_t end);

} // namespace scrivlet::large_editor
