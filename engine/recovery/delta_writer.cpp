/*
 * Runs the writer thread that keeps a document's checkpoint file up to date. Each wake-up leads to
 * the slot, where a job may wait for a quiet period and be replaced by newer ones before it is
 * carried out. A job with a snapshot writes a temporary file and publishes it over the checkpoint;
 * one without removes the checkpoint. The record of the last successful write, kept in the
 * context, is what later allows the removal.
 */
#include "engine/recovery/delta_writer.h"

#include "engine/storage/checkpoint.h"
#include "engine/storage/ordinary_file.h"
#include "engine/storage/streamed_save.h"
#include "src/platform/durable_file.h"
#include "src/platform/temp_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace scrivlet::engine {
namespace {

RecoveryNote not_updated(EngineError error)
{
    return {RecoveryState::NotUpdated, std::move(error)};
}

// The writer never replaces a file that is not a checkpoint, nor the
// document itself.
tl::expected<void, EngineError> check_existing_checkpoint(
    const std::filesystem::path& path, const FileIdentity& document_file, const EngineDocument& snapshot)
{
    auto handle = open_ordinary_file(path);
    if (!handle) {
        const auto& error = handle.error();
        // A missing file is the normal first write, so it leaves the path free; any other failure
        // to open it stops the write.
        if (error.code() == EngineErrorCode::Io && error.io_error().kind == IoErrorKind::NotFound)
            return {};
        return tl::unexpected(error);
    }
    auto existing = identify(std::move(*handle));
    if (!existing)
        return tl::unexpected(existing.error());
    // Identity is compared rather than the path, so the document is recognised under another name
    // too, such as a hard link.
    if (existing->same_file_as(document_file))
        return tl::unexpected(EngineError::save_target_changed());
    auto opened = backing_file_identity(*snapshot.sources().opened);
    if (!opened)
        return tl::unexpected(opened.error());
    if (existing->same_file_as(*opened))
        return tl::unexpected(EngineError::save_target_changed());
    if (auto verified = verify_checkpoint(existing->handle.get()); !verified)
        return tl::unexpected(verified.error());
    return {};
}

tl::expected<WrittenCheckpoint, EngineError> write_snapshot(
    const std::filesystem::path& checkpoint_path, const EngineDocument& snapshot)
{
    auto path = check_target_name(checkpoint_path);
    if (!path)
        return tl::unexpected(path.error());
    if (auto unchanged = check_backing_unchanged(snapshot.sources()); !unchanged)
        return tl::unexpected(unchanged.error());
    if (!snapshot.baseline())
        return tl::unexpected(EngineError::save_target_changed());
    auto document_file = open_identified_file(snapshot.path(), *snapshot.baseline());
    if (!document_file)
        return tl::unexpected(document_file.error());
    if (auto existing = check_existing_checkpoint(*path, *document_file, snapshot); !existing)
        return tl::unexpected(existing.error());

    const auto ranges = collect_base_ranges(snapshot.baseline()->root);
    auto fingerprint = document_fingerprint(snapshot);
    if (!fingerprint)
        return tl::unexpected(fingerprint.error());
    const auto folder = path->parent_path();
    // A bare file name has an empty parent, which gives the temporary file no folder to be created
    // in.
    if (folder.empty())
        return tl::unexpected(EngineError::not_ordinary_file());
    auto temp = platform::TempFile::create_in(folder);
    if (!temp)
        return tl::unexpected(EngineError::io(temp.error()));
    auto trailer = write_checkpoint(snapshot, *fingerprint, ranges, temp->fd());
    if (!trailer)
        return tl::unexpected(trailer.error());
    // identify() takes over the descriptor it is given, while temp still needs its own for
    // publishing. The duplicate refers to the same open file, so the identity recorded is that of
    // the file just written.
    platform::UniqueFd kept(::fcntl(temp->fd(), F_DUPFD_CLOEXEC, 0));
    if (!kept)
        return tl::unexpected(EngineError::io(IoError::from_errno(errno)));
    auto written = identify(std::move(kept));
    if (!written)
        return tl::unexpected(written.error());

    // The result of lock() lives until the function returns, so the target check and the
    // publishing below both happen while it is held.
    auto publication = snapshot.baseline()->publication.lock();
    if (!publication)
        return tl::unexpected(EngineError::save_target_changed());
    // Checked this late because writing the checkpoint takes time, in which the document's file
    // may have changed since the checks above.
    if (auto target = check_save_target(snapshot); !target)
        return tl::unexpected(target.error());
    if (auto published = temp->publish(*path); !published)
        return tl::unexpected(EngineError::io(published.error()));
    return WrittenCheckpoint{written->status, *trailer};
}

// Removes the checkpoint only while it is exactly the file this writer made.
tl::expected<void, EngineError> remove_checkpoint(
    const std::filesystem::path& path, std::optional<WrittenCheckpoint>& written)
{
    // With no recorded write there is nothing of this writer's to remove, so the job succeeds and
    // any file at the path stays.
    if (!written)
        return {};
    auto handle = open_ordinary_file(path);
    if (!handle)
        return tl::unexpected(handle.error());
    auto current = identify(std::move(*handle));
    if (!current)
        return tl::unexpected(current.error());
    if (!current->status.same_file_as(written->identity))
        return tl::unexpected(EngineError::save_target_changed());
    auto verified = verify_checkpoint(current->handle.get());
    if (!verified)
        return tl::unexpected(verified.error());
    // The identity alone does not show that the contents are still the same, so the trailer must
    // match the recorded one as well.
    if (verified->trailer != written->trailer)
        return tl::unexpected(EngineError::save_target_changed());
    if (::unlink(path.c_str()) != 0)
        return tl::unexpected(EngineError::io(IoError::from_errno(errno)));
    // Cleared only after the unlink succeeded: a failed removal keeps the record for a later job,
    // and a repeated one returns early.
    written.reset();
    return {};
}

RecoveryNote carry_out(DeltaWriterContext& context, const DeltaJobSlot::Job& job)
{
    if (!job.snapshot) {
        auto removed = remove_checkpoint(context.checkpoint_path, context.written);
        return removed ? RecoveryNote{} : not_updated(removed.error());
    }
    auto written = write_snapshot(context.checkpoint_path, *job.snapshot);
    if (!written)
        return not_updated(written.error());
    // Reached only on success, so a failed write leaves the record of the previous checkpoint in
    // place.
    context.written = *written;
    return {RecoveryState::Written, std::nullopt};
}

// Waits out the quiet period; newer jobs replace the one in hand.
void wait_for_quiet(DeltaWriterContext& context, DeltaJobSlot::Job& job)
{
    WriterClock& clock = *context.timing.clock;
    // Fixed once on entry, so a steady stream of edits cannot put off the write for ever. With a
    // quiet time of 2 and a longest of 10, starting at 0, a job arriving at 9 waits until min(10,
    // 11) = 10.
    const auto deadline = clock.now() + context.timing.longest;
    // Tested again after each replacement, so a newer job marked Now ends the wait at once.
    while (job.flag == JobFlag::AfterQuiet) {
        const auto now = clock.now();
        if (deadline <= now)
            return;
        // Any result but Woken ends the wait, including a closed sender; the job in hand is then
        // still carried out.
        if (clock.wait_until(*context.wake, std::min(deadline, now + context.timing.quiet)) != WakeChannel::Wait::Woken)
            return;
        auto newer = context.slot->take();
        // A wake-up can find the slot empty when its job was taken after being stored but before
        // the wake-up was sent. The job in hand must then survive.
        if (newer.flag != JobFlag::None)
            job = std::move(newer);
    }
}

} // namespace

void run_delta_writer(DeltaWriterContext context)
{
    // Once the sender is closed and no wake-up is pending, receive() returns Disconnected and the
    // thread ends.
    while (context.wake->receive() == WakeChannel::Wait::Woken) {
        auto job = context.slot->take();
        if (job.flag == JobFlag::None)
            continue;
        wait_for_quiet(context, job);
        // The wait may have swapped the job, so the status carries the newest request number;
        // replaced jobs get no report of their own.
        context.statuses->send({carry_out(context, job), job.request});
    }
}

} // namespace scrivlet::engine
