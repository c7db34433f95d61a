// The merge phase of the line sorter: sorted runs are merged from their
// fronts with heaps, in passes of at most `Plan::fan_in` runs; the last pass
// shares the runs out among threads whose merged lines reach the calling
// thread in batches, where one more heap merges them.

#pragma once

#include "src/bigtext/line_sort_plan.h"

#include <functional>
#include <stop_token>
#include <vector>

namespace scrivlet::bigtext::detail {

using Emit = std::function<SortResult<void>(const SortedLine&)>;

// Merges `runs` (in text order) and hands every line to `emit`; equal lines
// leave in text order, and with `unique` only the first of them.
SortResult<void> merge_runs(std::vector<Run> runs, std::size_t buffer_size, const TextSource& text, bool descending,
    bool unique, const std::stop_token& stop, const Emit& emit);

// Merges runs in groups until at most `plan.fan_in` remain; the groups of
// a pass are merged on several threads at once.
SortResult<std::vector<Run>> reduce_runs(std::vector<Run> runs, Context& context, bool descending, bool unique);

// The last merge: runs shared out in text order among threads that each
// merge theirs in batches, and the batches merged on the calling thread.
SortResult<void> final_merge(std::vector<Run> runs, Context& context, bool descending, bool unique, const Emit& visit);

} // namespace scrivlet::bigtext::detail
