/*
 * Opens a document together with its crash-recovery state under an exclusive per-document lock.
 * The canonical document path is hashed into the names of the lock and checkpoint files, and the
 * lock is taken before the checkpoint is looked at, so two openers of one path cannot both replay
 * it. Without a checkpoint the document opens as it is on disk; otherwise its edits are replayed
 * onto it first. The writer thread starts last and takes over the lock descriptor, while the
 * returned handle and receiver share its wake-up, slot and status channels.
 */
#include "engine/recovery/recovery_point.h"

#include "engine/storage/checkpoint.h"
#include "engine/storage/ordinary_file.h"
#include "engine/storage/sha256.h"
#include "engine/storage/streamed_save.h"
#include "src/platform/file_lock.h"
#include "src/platform/private_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace scrivlet::engine {
namespace {

struct Replayed {
    EngineDocument document;
    WrittenCheckpoint written;
};

// Hashes the path's bytes, so callers must pass the canonical path: two spellings of one path
// would otherwise give two locks. Hex digits also keep path separators out of the file name.
std::string name_hash(const std::filesystem::path& canonical_document)
{
    return to_hex(sha256(canonical_document.native()));
}

// Verifies the checkpoint before opening the document, and installs the rebuilt tree only after
// every check has passed. No failure path removes the checkpoint, so the edits in it stay on disk.
tl::expected<Replayed, EngineError> replay(
    const std::filesystem::path& document_path, const std::filesystem::path& checkpoint_path)
{
    auto resolved = check_target_name(checkpoint_path);
    if (!resolved)
        return tl::unexpected(resolved.error());
    auto handle = open_ordinary_file(*resolved);
    if (!handle)
        return tl::unexpected(handle.error());
    auto checkpoint = identify(std::move(*handle));
    if (!checkpoint)
        return tl::unexpected(checkpoint.error());
    auto verified = verify_checkpoint(checkpoint->handle.get());
    if (!verified)
        return tl::unexpected(verified.error());
    auto document = open_engine_storage(document_path);
    if (!document)
        return tl::unexpected(document.error());
    auto document_file = check_save_target(*document);
    if (!document_file)
        return tl::unexpected(document_file.error());
    // The checkpoint must not be the document itself, as could happen through a hard link.
    if (document_file->same_file_as(*checkpoint))
        return tl::unexpected(EngineError::save_target_changed());
    auto root = replay_checkpoint(*document, checkpoint->handle.get());
    if (!root)
        return tl::unexpected(root.error());
    document->install_replayed(std::move(*root));
    // Status and trailer come from the checkpoint held open here, so the writer can later tell
    // this very file from another one at the same path.
    return Replayed{std::move(*document), {checkpoint->status, verified->trailer}};
}

using Step = RecoveryOpenError::Step;

tl::unexpected<RecoveryOpenError> failed(Step step, std::error_code system)
{
    return tl::unexpected(RecoveryOpenError{step, system, std::nullopt});
}

tl::unexpected<RecoveryOpenError> failed(Step step, EngineError cause)
{
    return tl::unexpected(RecoveryOpenError{step, {}, std::move(cause)});
}

// Must run right after the failed call, before anything else can change errno.
std::error_code last_system_error()
{
    return {errno, std::system_category()};
}

tl::expected<WriterThread, std::error_code> start_writer(std::shared_ptr<WakeChannel> wake, DeltaWriterContext context)
{
    try {
        // The lambda is mutable because it moves the context out. If the thread cannot start,
        // jthread throws and the captured context is destroyed, which closes the lock file. The
        // thread name has 15 characters, the most Linux accepts.
        std::jthread writer([context = std::move(context)]() mutable {
            ::pthread_setname_np(::pthread_self(), "engine-recovery");
            run_delta_writer(std::move(context));
        });
        return WriterThread(std::move(wake), std::move(writer));
    } catch (const std::system_error& error) {
        return tl::unexpected(error.code());
    }
}

} // namespace

std::filesystem::path RecoveryPoint::checkpoint_path(
    const std::filesystem::path& recovery_folder, const std::filesystem::path& canonical_document)
{
    return recovery_folder / (name_hash(canonical_document) + ".svdiff");
}

std::filesystem::path RecoveryPoint::lock_path(
    const std::filesystem::path& recovery_folder, const std::filesystem::path& canonical_document)
{
    return recovery_folder / (name_hash(canonical_document) + ".lock");
}

tl::expected<OpenedRecoveryPoint, RecoveryOpenError> RecoveryPoint::open(
    const std::filesystem::path& document_path, const std::filesystem::path& recovery_folder, WriterTiming timing)
{
    std::error_code error;
    // Resolving fails for a document that does not exist, so that case is reported as System, not
    // Open.
    const auto canonical = std::filesystem::canonical(document_path, error);
    if (error)
        return failed(Step::System, error);
    // The checkpoints hold the user's unsaved text.
    if (const auto created = platform::create_private_folder(recovery_folder))
        return failed(Step::System, created);

    const auto lock_file_path = lock_path(recovery_folder, canonical);
    // An existing lock file is reused. O_NOFOLLOW refuses a symbolic link planted under that name,
    // and O_CLOEXEC keeps the descriptor out of programs started from this process.
    platform::UniqueFd lock_file(::open(lock_file_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock_file)
        return failed(Step::System, last_system_error());
    if (auto locked = platform::try_lock_exclusive(lock_file.get()); !locked) {
        const bool would_block = locked.error() == std::errc::operation_would_block;
        return failed(would_block ? Step::LockBusy : Step::LockFailed, locked.error());
    }

    const auto checkpoint = checkpoint_path(recovery_folder, canonical);
    std::optional<EngineDocument> document;
    std::optional<WrittenCheckpoint> written;
    auto existing = platform::link_status(checkpoint);
    // Only a missing file means there is nothing to restore. Any other error stops here, since
    // opening anyway would silently leave out the saved edits.
    if (!existing && existing.error() != std::errc::no_such_file_or_directory)
        return failed(Step::System, existing.error());
    if (!existing) {
        auto fresh = open_engine_storage(document_path);
        if (!fresh)
            return failed(Step::Open, fresh.error());
        document.emplace(std::move(*fresh));
    } else {
        auto replayed = replay(document_path, checkpoint);
        if (!replayed)
            return failed(Step::Replay, replayed.error());
        document.emplace(std::move(replayed->document));
        written = replayed->written;
    }

    auto wake = std::make_shared<WakeChannel>();
    auto slot = std::make_shared<DeltaJobSlot>();
    auto statuses = std::make_shared<StatusChannel>();
    const bool replayed = written.has_value();
    // The lock descriptor moves to the writer, so the recovery point stays locked for as long as
    // the writer's context lives, not just until this function returns.
    auto writer = start_writer(
        wake, {WakeReceiver(wake), slot, statuses, checkpoint, std::move(lock_file), written, std::move(timing)});
    if (!writer)
        return failed(Step::WriterThread, writer.error());

    // The first state travels in the handle itself; this function sends nothing through the status
    // channel.
    const RecoveryNote status{replayed ? RecoveryState::Restored : RecoveryState::None, std::nullopt};
    RecoveryHandle handle{WakeSender(wake), status, slot, 0, std::move(*writer)};
    return OpenedRecoveryPoint{std::move(*document), std::move(handle), StatusReceiver(statuses), replayed};
}

} // namespace scrivlet::engine
