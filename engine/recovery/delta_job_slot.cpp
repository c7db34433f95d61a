/*
 * Hands the newest checkpoint job to the writer: the job is stored before the wake-up is sent, so
 * a woken writer can find it.
 */
#include "engine/recovery/delta_job_slot.h"

namespace scrivlet::engine {

void DeltaJobSlot::post(RecoveryHandle& handle, std::optional<EngineDocument> snapshot, JobFlag flag)
{
    ++handle.request_counter;
    handle.status = {snapshot ? RecoveryState::Pending : RecoveryState::None, std::nullopt};
    {
        std::lock_guard lock(handle.slot->mutex_);
        // A job still waiting here is dropped unwritten.
        handle.slot->job_ = Job{handle.request_counter, std::move(snapshot), flag};
    }
    if (!handle.wake->send())
        handle.status = {RecoveryState::WriterGone, std::nullopt};
}

DeltaJobSlot::Job DeltaJobSlot::take()
{
    std::lock_guard lock(mutex_);
    Job taken = std::move(job_);
    // A moved-from job keeps its flag, so without this reset a second take would look like a new
    // job.
    job_ = Job{};
    return taken;
}

} // namespace scrivlet::engine
