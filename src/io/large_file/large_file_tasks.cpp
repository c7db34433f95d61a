/*
 * Runs slow work for a shared file against its immutable mapping and takes the lock only to look
 * something up or publish a result. Storing an index empties the chunk cache, so the two jobs may
 * overlap: a prefetch checks the index again before storing.
 */
#include "src/io/large_file/large_file_tasks.h"

#include "src/io/large_file/large_file.h"

#include <algorithm>

namespace scrivlet::large_file {

Result<void> build_line_index_task(SharedLargeFile& file, const ProgressCallback& progress, std::stop_token stop)
{
    auto index = build_line_index(*file.file(), progress, stop);
    if (!index)
        return tl::unexpected(index.error());
    file.lock()->set_index(std::make_shared<const LineIndex>(std::move(*index)));
    return {};
}

void prefetch_chunks_task(SharedLargeFile& file, std::uint64_t first_visible_row, std::stop_token stop)
{
    // Rows ÷ 64 stand in for the viewport's chunk number.
    const std::uint64_t centre = first_visible_row / 64;
    // Row 640 gives centre 10 and so chunks 7 to 13. Near the top the subtraction would wrap
    // around, so the range starts at 0 instead.
    const std::uint64_t first = centre > 3 ? centre - 3 : 0;
    const std::uint64_t end = std::min(centre + 4, file.file()->length() / chunk_window + 1);
    for (std::uint64_t k = first; k < end && !stop.stop_requested(); ++k) {
        std::shared_ptr<const LineIndex> index;
        {
            auto locked = file.lock();
            if (locked->has_chunk(k))
                continue;
            index = locked->index();
        }
        auto decoded = decode_chunk(*file.file(), index.get(), k, ChunkRead{file.limits()});
        if (!decoded)
            continue;
        auto locked = file.lock();
        // An index stored meanwhile makes this chunk's line numbers stale.
        if (locked->index() == index)
            locked->store_chunk(std::move(*decoded));
    }
}

} // namespace scrivlet::large_file
