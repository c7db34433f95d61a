#pragma once

#include "src/text/highlight/highlight_task.h"

#include <QPointer>

namespace scrivlet {

// Runs the highlighter's delayed background jobs on the kit's executors: a
// timer on the UI thread, the job on the pool, the result back on the UI
// thread; dropping the task cancels whichever stage it is in.
class KitHighlightRunner final : public HighlightTaskRunner {
public:
    explicit KitHighlightRunner(QObject* context) : context_(context) {}

    std::unique_ptr<HighlightTask> start(std::chrono::milliseconds delay, std::function<HighlightResult()> job,
                                         std::function<void(HighlightResult)> apply) override;

private:
    QPointer<QObject> context_;
};

} // namespace scrivlet
