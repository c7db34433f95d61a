#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include <tl/expected.hpp>

#include "engine/recovery/delta_channels.h"
#include "engine/recovery/delta_job_slot.h"
#include "engine/recovery/delta_writer.h"
#include "engine/storage/engine_document.h"

namespace scrivlet::engine {

// An engine-backed document opened through its recovery point.
struct OpenedRecoveryPoint {
    EngineDocument document;
    RecoveryHandle handle;
    StatusReceiver statuses;
    bool replayed = false;
};

// Why a recovery point did not open.
struct RecoveryOpenError {
    enum class Step : std::uint8_t {
        System, // resolving the document, making the recovery folder or its lock file; see `system`
        LockBusy, // another window holds the recovery lock
        LockFailed, // taking the lock failed otherwise
        Open, // opening the document; see `cause`
        Replay, // replaying the checkpoint left by an earlier run; see `cause`
        WriterThread, // the writer thread did not start; see `system`
    };
    Step step = Step::System;
    std::error_code system;
    std::optional<EngineError> cause;
};

// A document's checkpoint file and lock file in the recovery folder, named by
// the SHA-256 of its canonical path, and its checkpoint-writer thread.
class RecoveryPoint {
public:
    // Takes the recovery lock, opens the document, replays a checkpoint left by
    // an earlier run and starts the "engine-recovery" writer thread. On
    // failure nothing stays open.
    static tl::expected<OpenedRecoveryPoint, RecoveryOpenError> open(const std::filesystem::path& document_path,
        const std::filesystem::path& recovery_folder, WriterTiming timing = {});

    // "<hash>.svdiff" and "<hash>.lock" for a canonical document path.
    static std::filesystem::path checkpoint_path(
        const std::filesystem::path& recovery_folder, const std::filesystem::path& canonical_document);
    static std::filesystem::path lock_path(
        const std::filesystem::path& recovery_folder, const std::filesystem::path& canonical_document);
};

} // namespace scrivlet::engine
