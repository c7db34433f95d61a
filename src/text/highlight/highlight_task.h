#pragma once

#include "src/text/highlight/editor_runs.h"
#include "src/text/highlight/fold_ranges.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace scrivlet {

// What a background re-highlight produces.
struct HighlightResult {
    std::vector<EditorSpan> spans;
    std::vector<FoldRange> folds;
};

// A pending re-highlight; dropping it cancels it: a job not yet started is
// skipped, and a result not yet applied is dropped.
class HighlightTask {
public:
    virtual ~HighlightTask() = default;
};

// The executors the highlighter uses for large texts, supplied by the
// editor input: wait on the UI thread's timer, run the job on the
// background executor, then apply its result on the UI thread.
class HighlightTaskRunner {
public:
    virtual ~HighlightTaskRunner() = default;

    virtual std::unique_ptr<HighlightTask> start(std::chrono::milliseconds delay,
                                                 std::function<HighlightResult()> job,
                                                 std::function<void(HighlightResult)> apply) = 0;
};

} // namespace scrivlet
