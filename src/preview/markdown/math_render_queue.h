#pragma once

#include "src/preview/markdown/formula_picture.h"
#include "src/preview/render_cache.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace scrivlet::preview {

// Typesets and draws the formulas a view's layout asks for, never on the UI
// thread: a formula missing from the cache is queued and rendered off it,
// one job at a time in the order asked, together with its picture in the
// view's ink, so the UI thread neither lays out TeX nor parses SVG however
// many formulas a document holds. Once the queue is empty the view hears of
// it, once per drained queue, not per formula: each layout of a document of
// thousands of formulas is long. It lays out again only when a formula got
// its size; pictures of formulas already measured need only a repaint. The job cannot interrupt
// a formula's layout, so neither the view's end nor the quit waits for it:
// it only fills the cache and the pictures.
//
// Pictures are kept up to a budget of bytes, the least recently painted
// going first; one painted again after that is drawn again behind the window.
class MathRenderQueue {
public:
    MathRenderQueue(QObject* view, std::shared_ptr<PreviewRenderCache> cache, const FormulaInk& ink,
        std::function<void(bool new_sizes)> drained);
    ~MathRenderQueue();
    MathRenderQueue(const MathRenderQueue&) = delete;
    MathRenderQueue& operator=(const MathRenderQueue&) = delete;

    // The memoised outcome of the formula, or nothing while it waits for its
    // render; each formula is queued once. A cache that refuses its lock
    // gives the failure at once. UI thread only.
    std::optional<MathRenderResult> find_or_queue(const std::string& source, bool display, float font_size);

    // What paints a rendered formula: its picture, or a null image while the
    // picture is drawn behind the window (asked for then). It outlives the
    // queue, giving null images then. UI thread only.
    std::function<QImage()> picture_of(const std::string& source, bool display, float font_size);

    static constexpr std::size_t picture_budget_bytes = 128U * 1024 * 1024;

private:
    struct Shared;
    static void queue(const std::shared_ptr<Shared>& shared, MathCacheKey key, float font_size, bool measures);
    static void start_job(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<PreviewRenderCache> cache_;
    std::shared_ptr<Shared> shared_;
};

} // namespace scrivlet::preview
