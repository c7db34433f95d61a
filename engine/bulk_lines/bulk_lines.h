#pragma once

#include <cstdint>

#include <tl/expected.hpp>

#include "engine/bulk/bulk_types.h"
#include "engine/bulk/bulk_writer.h"
#include "engine/bulk_lines/run_sorter.h"
#include "engine/errors.h"

namespace scrivlet::engine {

// Sorts the rows of the snapshot by their bytes (modes 0 and 1) while every
// line break stays in place, or keeps the first occurrence of every distinct
// row in input order with its own line break (mode 2). A byte-order mark
// stays in front. Rows sorted, or rows removed.
tl::expected<std::uint64_t, BulkError> sort_dedupe_lines(const BulkSnapshot& snapshot, SortMode mode,
                                                         BulkWriter& writer);

} // namespace scrivlet::engine
