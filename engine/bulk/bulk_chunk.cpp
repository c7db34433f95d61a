/*
 * Gives the bulk jobs their text by offset, whether it lies in a scratch copy, in that copy's
 * mapping or in extents of the document's own files. for_each_stretch hides the difference between
 * one file and several, and the exact readers built on it turn a short read into an error.
 * read_bulk_chunk serves single positions through a one-window cache that the caller owns, so
 * neighbouring positions cost one read. copy_range_limited passes unchanged ranges to the writer,
 * through that cache when short and file to file when long.
 */
#include "engine/bulk/bulk_chunk.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "src/platform/positioned_io.h"

namespace scrivlet::engine {

namespace {

// A UTF-8 character takes at most 4 bytes, so this margin covers one that crosses a chunk's edge.
constexpr std::uint64_t window_margin = 4;
// A forward reader keeps this much of the copy behind it mapped, and gives
// pages back in steps of this much again.
constexpr std::uint64_t resident_behind = 4 << 20;
// Shorter gaps are copied through the writer's buffer, longer ones by the kernel.
constexpr std::uint64_t kernel_copy_bytes = 64 << 10;
// A copy by the kernel cannot be cancelled; it goes in pieces this large.
constexpr std::uint64_t kernel_copy_piece = 16 << 20;

// The extent holding text offset p of a text in place.
const TextExtent& extent_at(const InPlaceText& text, std::uint64_t p)
{
    // Finds the first extent that starts after p and steps back one. With extents starting at 0,
    // 100 and 250, p = 100 gives the second. This needs an extent at or before p: on an empty list
    // there would be nothing to step back to.
    const auto after = std::upper_bound(text.extents.begin(), text.extents.end(), p,
        [](std::uint64_t offset, const TextExtent& extent) { return offset < extent.text_start; });
    return *std::prev(after);
}

// Calls copy(fd, file offset, n) for each stretch of [start, end) of the text.
template <class Copy>
tl::expected<void, BulkError> for_each_stretch(
    const BulkSnapshot& snapshot, std::uint64_t start, std::uint64_t end, const Copy& copy)
{
    while (start < end) {
        if (!snapshot.in_place) {
            // In a copy, text offsets are file offsets, so one call covers the whole range.
            return copy(snapshot.copy_file.get(), start, end - start);
        }
        const TextExtent& extent = extent_at(*snapshot.in_place, start);
        const std::uint64_t inside = start - extent.text_start;
        // For an extent at text 100, length 50, file offset 1000, the range [120, 200) gives
        // inside = 20 and n = 30, read from 1020. The loop then goes on at 150 in the next extent.
        const std::uint64_t n = std::min(end - start, extent.length - inside);
        if (auto done = copy(extent.fd, extent.file_offset + inside, n); !done)
            return done;
        start += n;
    }
    return {};
}

void release_behind(BulkChunkCache& cache, const BulkSnapshot& snapshot, std::uint64_t position)
{
    // Waiting for twice the kept distance makes a release rare and at least 4 MiB large: at
    // position 8 MiB it drops the first 4 MiB, and the next one comes at 12 MiB. It also keeps the
    // subtraction below from going under zero.
    if (!snapshot.mapping || position < cache.released + 2 * resident_behind)
        return;
    const std::uint64_t upto = position - resident_behind;
    snapshot.mapping->drop_pages(cache.released, upto - cache.released);
    cache.released = upto;
}

} // namespace

tl::expected<void, BulkError> read_file_exact_at(int fd, std::uint64_t offset, std::span<char> buffer)
{
    auto read = platform::read_at(fd, offset, buffer);
    if (!read)
        return tl::unexpected(BulkError::io(IoError::from(read.error())));
    if (*read < buffer.size())
        return tl::unexpected(BulkError::io(IoError::unexpected_eof()));
    return {};
}

tl::expected<void, BulkError> read_text_exact_at(
    const BulkSnapshot& snapshot, std::uint64_t offset, std::span<char> buffer)
{
    // Moves along with each stretch, so that pieces from different files land back to back.
    char* out = buffer.data();
    return for_each_stretch(snapshot, offset, offset + buffer.size(),
        [&](int fd, std::uint64_t at, std::uint64_t n) -> tl::expected<void, BulkError> {
            if (auto read = read_file_exact_at(fd, at, {out, n}); !read)
                return read;
            out += n;
            return {};
        });
}

tl::expected<ChunkView, BulkError> read_bulk_chunk(BulkChunkCache& cache, const BulkSnapshot& snapshot, std::uint64_t p)
{
    const std::uint64_t k = p / bulk_chunk_size;
    // p may equal the length. For a text of exactly 65536 bytes that asks for chunk 1, whose
    // window is just the 4 margin bytes before the end, with index and size both 4.
    if (!cache.valid || cache.chunk_index != k) {
        if (snapshot.cancelled())
            return tl::unexpected(BulkError::cancelled());
        const std::uint64_t chunk_start = k * bulk_chunk_size;
        // Chunk 1 starts at 65536, so its window begins at 65532 and position 65536 gets index 4.
        const std::uint64_t base = k == 0 ? 0 : chunk_start - window_margin;
        const std::uint64_t wanted_end = chunk_start + bulk_chunk_size + window_margin;
        // A sum that wrapped round is taken as the largest value, and the text's length then
        // bounds it.
        const std::uint64_t end = std::min(wanted_end < chunk_start ? UINT64_MAX : wanted_end, snapshot.length);
        // A failed read leaves the window half overwritten, so the old chunk index must not count
        // as a hit afterwards.
        cache.valid = false;
        if (cache.release_behind)
            release_behind(cache, snapshot, base);
        if (!snapshot.mapping) {
            cache.window.resize(end - base);
            auto filled =
                read_text_exact_at(snapshot, base, {reinterpret_cast<char*>(cache.window.data()), cache.window.size()});
            if (!filled)
                return tl::unexpected(filled.error());
        }
        cache.valid = true;
        cache.chunk_index = k;
        cache.base = base;
        cache.window_length = end - base;
    }
    // The bytes belong to the mapping or to the cache's window; in the latter case the next miss
    // overwrites them, so a view must not be kept across calls.
    const std::uint8_t* bytes = snapshot.mapping ? snapshot.mapping->bytes() + cache.base : cache.window.data();
    return ChunkView{bytes, cache.window_length, p - cache.base, cache.base};
}

tl::expected<void, BulkError> copy_range_limited(
    BulkChunkCache& cache, const BulkSnapshot& snapshot, std::uint64_t start, std::uint64_t end, BulkWriter& writer)
{
    // start must not exceed end, since the unsigned difference would wrap to a huge length.
    if (end - start >= kernel_copy_bytes) {
        return for_each_stretch(
            snapshot, start, end, [&](int fd, std::uint64_t at, std::uint64_t n) -> tl::expected<void, BulkError> {
                // The step repeats the size computed in the body, as `at` has not moved yet. A
                // stretch of 40 MiB goes as 16, 16 and 8 MiB, with a cancel check before each.
                for (const std::uint64_t stop = at + n; at < stop; at += std::min(stop - at, kernel_copy_piece)) {
                    if (snapshot.cancelled())
                        return tl::unexpected(BulkError::cancelled());
                    if (auto copied = writer.copy_limited(fd, at, std::min(stop - at, kernel_copy_piece)); !copied)
                        return copied;
                }
                return {};
            });
    }
    while (start < end) {
        auto view = read_bulk_chunk(cache, snapshot, start);
        if (!view)
            return tl::unexpected(view.error());
        // The view's trailing margin is copied too. For [65000, 70000) the first view has 540
        // bytes left, so the next round starts at 65540, index 8 of chunk 1.
        const std::uint64_t n = std::min(end - start, view->size - view->index);
        auto written = writer.write_limited({reinterpret_cast<const char*>(view->bytes + view->index), n});
        if (!written)
            return written;
        start += n;
    }
    return {};
}

tl::expected<bool, BulkError> output_equals_text(const BulkSnapshot& snapshot, int output)
{
    // The output must hold at least the snapshot's length: a shorter one gives an end-of-file
    // error, not false.
    std::vector<char> left(bulk_chunk_size);
    std::vector<char> right(bulk_chunk_size);
    for (std::uint64_t offset = 0; offset < snapshot.length; offset += bulk_chunk_size) {
        if (snapshot.cancelled())
            return tl::unexpected(BulkError::cancelled());
        const std::size_t size = std::min(bulk_chunk_size, snapshot.length - offset);
        if (auto read = read_text_exact_at(snapshot, offset, {left.data(), size}); !read)
            return tl::unexpected(read.error());
        if (auto read = read_file_exact_at(output, offset, {right.data(), size}); !read)
            return tl::unexpected(read.error());
        if (std::memcmp(left.data(), right.data(), size) != 0)
            return false;
    }
    return true;
}

} // namespace scrivlet::engine
