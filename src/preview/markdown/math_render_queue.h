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
// together with its picture in the view's ink, so the UI thread neither lays
// out TeX nor parses SVG however many formulas a document holds. Formulas
// of long sources (a large matrix takes seconds) wait in a lane of their
// own, with its own job, so that the short ones are never held behind them;
// in each lane the pictures a paint asks for go first, the long lane takes
// the shorter sources first, and otherwise formulas go in the order asked.
// Once a lane is empty the view hears of it, once per drained lane, not per
// formula: each layout of a document of thousands of formulas is long. It
// lays out again only when a formula got its size; pictures of formulas
// already measured need only a repaint. A job cannot interrupt a formula's
// layout, so neither the view's end nor the quit waits for it: it only
// fills the cache and the pictures.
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
    // Sources longer than this take the long lane: tens of milliseconds
    // and more to lay out.
    static constexpr std::size_t long_source_bytes = 2048;

private:
    struct Shared;
    struct Lane;
    static void queue(const std::shared_ptr<Shared>& shared, MathCacheKey key, float font_size, bool measures);
    static void start_job(const std::shared_ptr<Shared>& shared, Lane& lane);

    std::shared_ptr<PreviewRenderCache> cache_;
    std::shared_ptr<Shared> shared_;
};

} // namespace scrivlet::preview
