#pragma once

#include "src/io/large_file/error.h"

#include <cstdint>
#include <stop_token>

namespace scrivlet::large_file {

class SharedLargeFile;

// Builds the line index in the background and stores it in the shared file.
// The scan runs without the lock; the lock is taken only to store the index.
// Progress reaches 1 on success; cancellation ends with "已取消" and stores
// nothing.
Result<void> build_line_index_task(SharedLargeFile& file, const ProgressCallback& progress, std::stop_token stop = {});

// Decodes the chunks around the first visible row into the shared cache,
// decoding outside the lock. Errors are dropped.
void prefetch_chunks_task(SharedLargeFile& file, std::uint64_t first_visible_row, std::stop_token stop = {});

} // namespace scrivlet::large_file
