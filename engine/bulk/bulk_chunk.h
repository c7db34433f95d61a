#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "engine/bulk/bulk_types.h"
#include "engine/bulk/bulk_writer.h"
#include "engine/errors.h"

namespace scrivlet::engine {

// The last window read for one reading position of a job.
struct BulkChunkCache {
    bool valid = false;
    std::uint64_t chunk_index = 0;
    std::vector<std::uint8_t> window; // unused when the copy is mapped
    std::uint64_t base = 0; // copy offset of the window's first byte
    std::uint64_t window_length = 0;
    // For a reader that only moves forward: the mapped copy's pages well
    // behind it are given back, so a pass over the copy keeps a bounded
    // part of it resident. Below `released` they already were.
    bool release_behind = false;
    std::uint64_t released = 0;
};

// A window over the copy and the index of the asked position inside it.
struct ChunkView {
    const std::uint8_t* bytes = nullptr;
    std::uint64_t size = 0;
    std::uint64_t index = 0;
    std::uint64_t base = 0;
};

// The 64 KiB chunk holding position p (p <= length) with up to 4 bytes on
// either side, so the whole character before and after any position of the
// chunk is inside. A miss polls the cancel flag and reads the copy.
tl::expected<ChunkView, BulkError> read_bulk_chunk(
    BulkChunkCache& cache, const BulkSnapshot& snapshot, std::uint64_t p);

// Appends the copy's bytes [start, end) to the output.
tl::expected<void, BulkError> copy_range_limited(
    BulkChunkCache& cache, const BulkSnapshot& snapshot, std::uint64_t start, std::uint64_t end, BulkWriter& writer);

// Reads exactly buffer.size() bytes at `offset`, or fails with "failed to
// fill whole buffer" when the file ends first.
tl::expected<void, BulkError> read_file_exact_at(int fd, std::uint64_t offset, std::span<char> buffer);

// Reads exactly buffer.size() bytes of the snapshot's text at `offset`, from
// the copy or, for a text in place, from the document's files.
tl::expected<void, BulkError> read_text_exact_at(
    const BulkSnapshot& snapshot, std::uint64_t offset, std::span<char> buffer);

// Whether the output's first `length` bytes are the snapshot's text,
// compared in 64 KiB blocks with the cancel flag polled per block.
tl::expected<bool, BulkError> output_equals_text(const BulkSnapshot& snapshot, int output);

} // namespace scrivlet::engine
