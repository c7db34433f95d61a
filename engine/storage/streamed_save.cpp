/*
 * Saves a document by streaming its text into a temporary file and then moving that file over the
 * target. write_in_place_save does the slow writing from a snapshot and returns a PreparedSave;
 * publish_in_place_save repeats the target checks, moves the file and gives the document a
 * baseline for the new one. write_tree_to_temp leaves publication to its caller.
 */
#include "engine/storage/streamed_save.h"

#include "engine/storage/buffered_writer.h"
#include "engine/storage/ordinary_file.h"
#include "engine/tree/tree_read.h"
#include "src/platform/durable_steps.h"
#include "src/platform/file_lock.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace scrivlet::engine {
namespace {

constexpr unsigned permission_bits = 07777;
// Edited documents consist of many small pieces; gathering them into large
// writes keeps saving close to the speed of a plain file copy.
constexpr std::size_t save_buffer_size = 1 << 20;

tl::expected<void, EngineError> stream_text(const EngineDocument& document, int fd)
{
    if (auto unchanged = check_backing_unchanged(document.sources()); !unchanged)
        return unchanged;
    BufferedWriter writer(fd, save_buffer_size);
    if (auto read = read_prefix(document.root(), document.length(), document.sources(), writer); !read)
        return read;
    // Unedited text is read from the opened file, so a change during the read could mix old and
    // new bytes. Hence the check both before and after it.
    if (auto unchanged = check_backing_unchanged(document.sources()); !unchanged)
        return unchanged;
    // The last partly filled buffer must reach the descriptor before the sync, which covers only
    // what has been written.
    if (auto flushed = writer.flush(); !flushed)
        return flushed;
    if (platform::sync_descriptor(fd) != 0)
        return tl::unexpected(EngineError::io(IoError::from_errno(errno)));
    return {};
}

tl::expected<platform::TempFile, EngineError> create_temp(const std::filesystem::path& folder, unsigned mode)
{
    auto temp = platform::TempFile::create_in(folder, mode);
    if (!temp)
        return tl::unexpected(EngineError::io(temp.error()));
    return std::move(*temp);
}

tl::expected<FileIdentity, EngineError> open_writable_target(
    const std::filesystem::path& path, const SaveBaseline& baseline)
{
    auto target = open_identified_file(path, baseline);
    if (!target)
        return target;
    // Moving a file over another needs write permission on the folder, not on the target, so a
    // read-only target has to be refused explicitly.
    if (!target->status.is_writable_by_anyone())
        return tl::unexpected(EngineError::save_refused());
    return target;
}

} // namespace

tl::expected<FileIdentity, EngineError> check_save_target(const EngineDocument& document)
{
    if (auto unchanged = check_backing_unchanged(document.sources()); !unchanged)
        return tl::unexpected(unchanged.error());
    // The baseline is also absent after a publication that moved the file but could not refresh
    // it.
    if (!document.baseline())
        return tl::unexpected(EngineError::save_target_changed());
    return open_identified_file(document.path(), *document.baseline());
}

tl::expected<platform::TempFile, EngineError> write_tree_to_temp(
    const EngineDocument& document, const std::filesystem::path& folder, unsigned mode)
{
    auto temp = create_temp(folder, mode);
    if (!temp)
        return temp;
    if (auto written = stream_text(document, temp->fd()); !written)
        return tl::unexpected(written.error());
    return temp;
}

tl::expected<PreparedSave, EngineError> write_in_place_save(const EngineDocument& snapshot)
{
    if (!snapshot.baseline())
        return tl::unexpected(EngineError::save_target_changed());
    auto target = open_writable_target(snapshot.path(), *snapshot.baseline());
    if (!target)
        return tl::unexpected(target.error());
    const auto folder = snapshot.path().parent_path();
    // A bare file name such as notes.txt has an empty parent path.
    if (folder.empty())
        return tl::unexpected(EngineError::not_ordinary_file());
    auto temp = create_temp(folder, 0600);
    if (!temp)
        return tl::unexpected(temp.error());
    // The file starts out private and gets the target's mode before any text is written. Unlike a
    // mode given at creation, fchmod ignores the umask: 0664 stays 0664 under umask 022 instead of
    // becoming 0644.
    if (::fchmod(temp->fd(), target->status.mode & permission_bits) != 0)
        return tl::unexpected(EngineError::io(IoError::from_errno(errno)));
    if (auto written = stream_text(snapshot, temp->fd()); !written)
        return tl::unexpected(written.error());
    // The root written travels with the job, because the document may be edited before the job is
    // published.
    return PreparedSave{snapshot.path(), std::move(*temp), snapshot.root(), snapshot.revision(), snapshot.baseline()};
}

tl::expected<void, EngineError> publish_in_place_save(EngineDocument& document, PreparedSave& job)
{
    // Baselines are compared as pointers, so a job is refused once another save has replaced the
    // baseline. Two null pointers would compare equal, hence the last test.
    if (document.path() != job.path || document.baseline() != job.baseline || !job.baseline)
        return tl::unexpected(EngineError::save_target_changed());
    SaveBaseline& baseline = *job.baseline;
    if (auto target = open_writable_target(job.path, baseline); !target)
        return tl::unexpected(target.error());
    auto publication = baseline.publication.lock();
    if (!publication)
        return tl::unexpected(EngineError::save_target_changed());
    // Checked again under the lock, since another publication may have changed the target while
    // this one waited.
    auto target = open_identified_file(job.path, baseline);
    if (!target)
        return tl::unexpected(target.error());
    if (!job.temp)
        return tl::unexpected(EngineError::save_target_changed());
    // Taking the file out of the job means it can be tried only once. The reset is needed because
    // moving from the value leaves the optional engaged.
    platform::TempFile temp = std::move(*job.temp);
    job.temp.reset();
    if (auto locked = platform::try_lock_exclusive(target->handle.get()); !locked)
        return tl::unexpected(EngineError::io(locked.error()));
    if (auto unchanged = check_backing_unchanged(document.sources()); !unchanged)
        return unchanged;
    auto opened = backing_file_identity(*document.sources().opened);
    if (!opened)
        return tl::unexpected(opened.error());
    // Settled before the move, after which the path leads to a different file.
    const bool opened_is_target = opened->same_file_as(*target);
    target.value().handle.reset();

    auto published = temp.publish(job.path);
    // If the file was not moved, the old baseline still holds and is kept. An error reported after
    // the move must still drop it.
    if (!published && !temp.published())
        return tl::unexpected(EngineError::io(published.error()));
    // The file on disk is the new one from here on, whatever happens next.
    document.set_baseline(nullptr);
    if (!published)
        return tl::unexpected(EngineError::io(published.error()));
    // The move leaves size and modification time of the replaced file alone, and the opened handle
    // still refers to it, so a difference means that its content was written to.
    if (opened_is_target) {
        if (auto same = check_publication(document.sources()); !same)
            return tl::unexpected(EngineError::baseline_refresh_failed(same.error()));
    }
    auto handle = open_ordinary_file(job.path);
    if (!handle)
        return tl::unexpected(handle.error());
    // Pairs the new file with the root that was written, not with the document's current one.
    auto refreshed = new_save_baseline(std::move(*handle), job.root);
    if (!refreshed)
        return tl::unexpected(refreshed.error());
    const auto& fresh = **refreshed;
    // A second status read catches a write since the first. On failure the document is left
    // without a baseline, and in-place saves are refused until it gets one.
    if (auto same = check_publication_path(fresh.len, fresh.mtime, fresh.identity.handle.get()); !same)
        return tl::unexpected(EngineError::baseline_refresh_failed(same.error()));
    document.set_baseline(std::move(*refreshed));
    return {};
}

} // namespace scrivlet::engine
