/*
 * Manages the append address space and detects changes to the opened file. append_bytes writes at
 * the end of the live segment and returns a piece in append addresses, adopt_append_segment seals
 * that segment and starts the next one where it ends, and append_segment_at maps an address back
 * to a file and an offset.
 */
#include "engine/storage/sources.h"

#include "src/platform/file_identity.h"
#include "src/platform/positioned_io.h"
#include "src/platform/temp_file.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace scrivlet::engine {
namespace {

constexpr std::size_t io_step = 65536;

// Tests the sum without forming it, since unsigned addition would wrap silently. A sum equal to
// the maximum still passes.
bool add_overflows(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b;
}

tl::expected<std::uint64_t, EngineError> live_size(const BackingFile& live)
{
    auto locked = lock_backing_file(live);
    if (!locked)
        return tl::unexpected(locked.error());
    return locked->append_end();
}

} // namespace

namespace {

tl::expected<void, EngineError> check_status(const Sources& sources, const platform::FileStatus& status)
{
    if (status.size != sources.opened_len || status.modified_ns != sources.opened_mtime)
        return tl::unexpected(EngineError::backing_file_changed());
    return {};
}

} // namespace

tl::expected<void, EngineError> check_backing_unchanged(const Sources& sources)
{
    auto status = sources.opened->status();
    if (!status)
        return tl::unexpected(status.error());
    return check_status(sources, *status);
}

tl::expected<void, EngineError> check_backing_unchanged(const Sources& sources, int opened_fd)
{
    auto status = platform::file_status(opened_fd);
    if (!status)
        return tl::unexpected(EngineError::io(status.error()));
    return check_status(sources, *status);
}

tl::expected<std::optional<Piece>, EngineError> append_bytes(
    const BackingFile& live, std::uint64_t live_start, std::string_view bytes)
{
    if (bytes.empty())
        return std::nullopt;
    auto size = live_size(live);
    if (!size)
        return tl::unexpected(size.error());
    // The second test may add live_start and the size only because the first has ruled out a wrap.
    if (add_overflows(live_start, *size) || add_overflows(live_start + *size, bytes.size()))
        return tl::unexpected(EngineError::overflow());
    // The lock is taken anew for each step, so others can use the file in between: 150000 bytes go
    // out as 65536, 65536 and 18928. The end is read only once, which relies on there being a
    // single appender at a time.
    std::uint64_t end = *size;
    for (std::size_t done = 0; done < bytes.size();) {
        const auto step = bytes.substr(done, io_step);
        auto locked = lock_backing_file(live);
        if (!locked)
            return tl::unexpected(locked.error());
        if (auto written = platform::write_all_at(locked->fd(), end, step); !written)
            return tl::unexpected(EngineError::io(written.error()));
        done += step.size();
        end += step.size();
        // Moved on only after a successful write, so the next append starts over the bytes of a
        // failed step.
        locked->set_append_end(end);
    }
    return Piece{live_start + *size, bytes.size(), SourceKind::Append};
}

SegmentPosition append_segment_at(const Sources& sources, std::uint64_t offset, SourceKind kind)
{
    if (kind == SourceKind::Opened)
        return {sources.opened.get(), offset};
    if (offset >= sources.live_start)
        return {sources.live.get(), offset - sources.live_start};
    // upper_bound finds the first segment that starts after the offset, so the one before it holds
    // the offset. With keys 0 and 100, offset 99 gives position 99 in the first segment and offset
    // 100 gives position 0 in the second.
    auto next = sources.sealed.upper_bound(offset);
    if (next == sources.sealed.begin())
        std::abort(); // the sealed keys tile the space below the live segment
    --next;
    return {next->second.get(), offset - next->first};
}

tl::expected<std::optional<Piece>, EngineError> adopt_append_segment(
    Sources& sources, platform::UniqueFd file, std::uint64_t length)
{
    if (length == 0)
        return std::nullopt;
    auto size = live_size(*sources.live);
    if (!size)
        return tl::unexpected(size.error());
    if (add_overflows(sources.live_start, *size))
        return tl::unexpected(EngineError::overflow());
    const std::uint64_t new_start = sources.live_start + *size;
    if (add_overflows(new_start, length))
        return tl::unexpected(EngineError::overflow());
    // Everything that can return an error comes earlier, so a failure leaves the sources
    // unchanged. The old segment is keyed by its start before live_start moves on: a start of 100
    // with 40 bytes in use makes the new start 140.
    sources.sealed[sources.live_start] = std::move(sources.live);
    sources.live = std::make_shared<BackingFile>(std::move(file));
    sources.live_start = new_start;
    return Piece{new_start, length, SourceKind::Append};
}

tl::expected<platform::UniqueFd, EngineError> create_scratch_file()
{
    auto file = platform::create_anonymous_file();
    if (!file)
        return tl::unexpected(EngineError::io(file.error()));
    return std::move(*file);
}

} // namespace scrivlet::engine
