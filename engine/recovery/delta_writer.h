#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/recovery/delta_channels.h"
#include "engine/recovery/delta_job_slot.h"
#include "engine/recovery/writer_clock.h"
#include "engine/storage/sha256.h"
#include "src/platform/file_identity.h"
#include "src/platform/unique_fd.h"
#include "src/util/backup_timing.h"

namespace scrivlet::engine {

// The checkpoint file the writer last wrote or replayed; only that file is
// ever removed.
struct WrittenCheckpoint {
    platform::FileStatus identity;
    Digest trailer{};
};

// A job is written once `quiet` passes without a newer one, or `longest`
// after the writer took the first job of a burst, by `clock`.
struct WriterTiming {
    std::chrono::milliseconds quiet = backup_timing::engine_quiet;
    std::chrono::milliseconds longest = backup_timing::engine_longest;
    std::shared_ptr<WriterClock> clock = WriterClock::steady();
};

struct DeltaWriterContext {
    WakeReceiver wake;
    std::shared_ptr<DeltaJobSlot> slot;
    std::shared_ptr<StatusChannel> statuses;
    std::filesystem::path checkpoint_path;
    platform::UniqueFd lock_file; // closing it releases the recovery lock
    std::optional<WrittenCheckpoint> written;
    WriterTiming timing;
};

// The body of the "engine-recovery" thread: runs until the document side
// drops its wake-up sender.
void run_delta_writer(DeltaWriterContext context);

} // namespace scrivlet::engine
