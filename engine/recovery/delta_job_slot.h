#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/recovery/delta_channels.h"
#include "engine/storage/engine_document.h"

namespace scrivlet::engine {

// When the writer carries out a job.
enum class JobFlag : std::uint8_t {
    AfterQuiet = 0, // after the quiet period
    Now = 1,
    None = 2, // no job stored
};

struct RecoveryHandle;

// The one-entry slot through which checkpoint jobs reach the writer thread;
// only the newest job is kept.
class DeltaJobSlot {
public:
    // A job taken out of the slot. Without a snapshot it asks to remove the
    // checkpoint this writer made.
    struct Job {
        std::uint64_t request = 0;
        std::optional<EngineDocument> snapshot;
        JobFlag flag = JobFlag::None;
    };

    // Stores a job (replacing one not yet taken), wakes the writer and updates
    // the handle's status.
    static void post(RecoveryHandle& handle, std::optional<EngineDocument> snapshot, JobFlag flag);

    // Takes the stored job, leaving the slot empty (flag None when there was none).
    Job take();

private:
    std::mutex mutex_;
    Job job_;
};

// The document view's side of a recovery point. Dropping it lets the writer
// finish the job in hand, waits for it to end and so releases the recovery lock.
struct RecoveryHandle {
    WakeSender wake;
    RecoveryNote status;
    std::shared_ptr<DeltaJobSlot> slot;
    std::uint64_t request_counter = 0;
    WriterThread writer; // last, so it is stopped first
};

} // namespace scrivlet::engine
