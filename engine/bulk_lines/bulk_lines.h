#pragma once

#include <cstdint>

#include <tl/expected.hpp>

#include "engine/bulk/bulk_types.h"
#include "engine/bulk/bulk_writer.h"
#include "engine/errors.h"

namespace scrivlet::engine {

// 0 ascending, 1 descending, 2 de-duplication (content order, ascending).
enum class SortMode : std::uint8_t { Ascending = 0, Descending = 1, Dedup = 2 };

// Sorts the rows of the snapshot by their bytes (modes 0 and 1) while every
// line break stays in place, or keeps the first occurrence of every distinct
// row in input order with its own line break (mode 2). A byte-order mark
// stays in front. Rows are sorted in runs of at most run_bytes / 64 rows on
// several threads; spilled rows are charged to the writer's budget. Rows
// sorted, or rows removed.
tl::expected<std::uint64_t, BulkError> sort_dedupe_lines(
    const BulkSnapshot& snapshot, SortMode mode, BulkWriter& writer);

} // namespace scrivlet::engine
