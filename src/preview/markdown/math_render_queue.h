#pragma once

#include "src/preview/render_cache.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace scrivlet::preview {

// Renders the formulas a view's layout finds missing from the cache. Short
// ones are rendered at once while the work done so in this turn of the
// event loop stays within a small budget (counted in source bytes, never
// in time); the rest go off the UI thread, one job at a time in the order
// they were asked for, so a formula that takes long to lay out, or
// thousands of them, never hold the window. The view is laid out again
// once the queue is empty: each layout of a document of thousands of
// formulas is long, so it runs once per drained queue, not per formula. The job cannot interrupt a formula's layout, so
// neither the view's end nor the quit waits for it: it only fills the cache.
class MathRenderQueue {
public:
    MathRenderQueue(QObject* view, std::shared_ptr<PreviewRenderCache> cache, std::function<void()> remeasure);
    ~MathRenderQueue();
    MathRenderQueue(const MathRenderQueue&) = delete;
    MathRenderQueue& operator=(const MathRenderQueue&) = delete;

    // The memoised outcome of the formula, or nothing while it waits for its
    // render; each formula is queued once. A cache that refuses its lock
    // gives the failure at once. UI thread only.
    std::optional<MathRenderResult> find_or_queue(const std::string& source, bool display, float font_size);

private:
    struct Shared;
    bool render_now(std::size_t source_bytes);
    void start_job();

    QPointer<QObject> view_;
    std::shared_ptr<PreviewRenderCache> cache_;
    std::shared_ptr<Shared> shared_;
};

} // namespace scrivlet::preview
