// How a sort shares its memory and threads out between its phases, and
// what the phases share while they run.

#pragma once

#include "src/bigtext/line_sort.h"
#include "src/bigtext/line_sort_spill.h"

#include <algorithm>
#include <cstdint>

namespace scrivlet::bigtext::detail {

inline constexpr std::uint64_t max_stretch_bytes = 8ULL << 20;
inline constexpr std::uint64_t min_stretch_bytes = 4096;
inline constexpr std::size_t max_fan_in = 256;
inline constexpr std::size_t min_merge_buffer = 64 << 10;
inline constexpr std::size_t max_merge_buffer = 4 << 20;
// A text that is read, not held in memory, is scanned in pieces this big.
inline constexpr std::size_t scan_piece = 64 << 10;
// Lines between two looks at the stop token.
inline constexpr std::uint64_t stop_lines = 256;

// How the budget is shared out.
struct Plan {
    unsigned threads = 1;
    std::uint64_t stretch_bytes = max_stretch_bytes;
    std::size_t lines_per_run = 0;
    std::size_t fan_in = max_fan_in;
    std::uint64_t merge_memory = 0;

    std::size_t buffer_for(std::size_t runs) const
    {
        return std::clamp<std::size_t>(
            merge_memory / std::max<std::size_t>(1, runs), min_merge_buffer, max_merge_buffer);
    }
};

Plan make_plan(const SortOptions& options, std::uint64_t text_size);

// What a sort shares between its phases and threads.
struct Context {
    const TextSource& text;
    const SortOptions& options;
    bool unique;
    Plan plan;
    Accounting accounting;
    // Known once the runs are sorted, before the first line is visited.
    std::uint64_t lines = 0;
};

} // namespace scrivlet::bigtext::detail
