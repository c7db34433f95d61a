/*
 * Chains a delay and a background job through one task slot, so the handle given to the caller
 * covers both stages. When the timer fires, its callback puts the background job into the same
 * slot.
 */
#include "src/document/highlight_runner.h"

#include "src/kit/executor.h"

namespace scrivlet {
namespace {

struct KitHighlightTask final : HighlightTask {
    kit::TaskSlot stage;
};

} // namespace

std::unique_ptr<HighlightTask> KitHighlightRunner::start(std::chrono::milliseconds delay,
                                                         std::function<HighlightResult()> job,
                                                         std::function<void(HighlightResult)> apply)
{
    auto task = std::make_unique<KitHighlightTask>();
    // With the context gone nothing is scheduled, yet the caller still gets a non-null task.
    if (!context_)
        return task;
    // The stage slot lives in the task, so no stage outlives it.
    kit::TaskSlot* stage = &task->stage;
    QObject* context = context_.data();
    // The raw pointer stays valid when the task is handed over, because moving a unique_ptr does
    // not move the object it owns.
    stage->replace(kit::run_after(context, static_cast<int>(delay.count()), [context, stage, job, apply] {
        stage->replace(kit::run_in_background(
            context, [job](const kit::CancelToken&) { return job(); }, apply));
    }));
    return task;
}

} // namespace scrivlet
