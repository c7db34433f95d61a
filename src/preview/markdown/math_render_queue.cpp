/*
 * Carries formulas from the UI thread to background jobs and the results back. A layout's miss in
 * the render cache, or a paint's miss among the kept pictures, becomes a request in one of two
 * lanes, and a lane's first request starts its job. The job renders into the cache, draws the
 * picture and, once the lane is empty, reports back through `drained`. Everything the two sides
 * share sits in a `Shared` that jobs own jointly, so it outlives the queue when a job is still
 * rendering.
 */
#include "src/preview/markdown/math_render_queue.h"

#include "src/kit/exit_work.h"
#include "src/preview/math/render_math_svg.h"

#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace scrivlet::preview {

namespace {

constexpr std::string_view cache_unavailable = "公式缓存不可用";

} // namespace

struct MathRenderQueue::Lane {
    struct Request {
        MathCacheKey key;
        // Kept beside the key, which holds only what `math_size_key` makes of the size; the render
        // takes this value.
        float font_size = 0;
        // Asked for by a layout that found no size for it yet.
        bool measures = false;
    };
    // Asked by a paint first (false before true), then the source's length
    // in the long lane (0 in the short one), then the order asked.
    using Order = std::tuple<bool, std::size_t, std::uint64_t>;
    // Sorted by Order, so `begin()` is the next formula to render.
    std::map<Order, Request> waiting;
    bool running = false;
};

struct MathRenderQueue::Shared {
    QPointer<QObject> view;
    std::shared_ptr<PreviewRenderCache> cache;
    FormulaInk ink;
    std::function<void(bool new_sizes)> drained;
    std::stop_source view_gone;

    // Guards the lanes, the queued marks and the pictures. The cache, the ink and `drained` are
    // set by the constructor before a job exists, so jobs read them without it.
    std::mutex mutex;
    Lane short_lane;
    Lane long_lane;
    // Each formula waiting or being rendered, with its place in its lane.
    std::unordered_map<MathCacheKey, Lane::Order, SeededHash> queued;
    // Grows with each new request, so no two orders in a lane are equal and no request is lost to
    // a key clash.
    std::uint64_t asked = 0;
    // Whether a formula drained since the view last heard got its size.
    bool new_sizes = false;

    // Depends on the key alone, so a repeated request looks in the lane that holds the first. A
    // source of 2048 bytes is still short, one of 2049 is long.
    Lane& lane_of(const MathCacheKey& key) { return key.source.size() > long_source_bytes ? long_lane : short_lane; }

    // Pictures by formula, the most recently painted first in `ages`.
    struct Picture {
        QImage image;
        std::list<MathCacheKey>::iterator age;
    };
    std::unordered_map<MathCacheKey, Picture, SeededHash> pictures;
    std::list<MathCacheKey> ages;
    std::size_t picture_bytes = 0;

    // Under `mutex`.
    std::optional<QImage> find_picture(const MathCacheKey& key)
    {
        const auto found = pictures.find(key);
        if (found == pictures.end())
            return std::nullopt;
        // Splicing moves the node without invalidating the iterator the picture holds.
        ages.splice(ages.begin(), ages, found->second.age);
        return found->second.image;
    }

    // Under `mutex`. The newest picture stays even past the budget.
    void keep_picture(const MathCacheKey& key, QImage image)
    {
        // A picture drawn again replaces the old one, whose bytes and age must go first or they
        // would be counted twice.
        if (const auto old = pictures.find(key); old != pictures.end()) {
            picture_bytes -= static_cast<std::size_t>(old->second.image.sizeInBytes());
            ages.erase(old->second.age);
            pictures.erase(old);
        }
        picture_bytes += static_cast<std::size_t>(image.sizeInBytes());
        ages.push_front(key);
        pictures.emplace(key, Picture{std::move(image), ages.begin()});
        // Three pictures of 50 MiB make 150, over the budget of 128, so the oldest goes and 100
        // remain.
        while (picture_bytes > picture_budget_bytes && ages.size() > 1) {
            const auto oldest = pictures.find(ages.back());
            picture_bytes -= static_cast<std::size_t>(oldest->second.image.sizeInBytes());
            pictures.erase(oldest);
            ages.pop_back();
        }
    }
};

MathRenderQueue::MathRenderQueue(QObject* view, std::shared_ptr<PreviewRenderCache> cache, const FormulaInk& ink,
    std::function<void(bool new_sizes)> drained)
    : cache_(std::move(cache)),
      shared_(std::make_shared<Shared>())
{
    shared_->view = view;
    shared_->cache = cache_;
    shared_->ink = ink;
    shared_->drained = std::move(drained);
}

MathRenderQueue::~MathRenderQueue()
{
    // Only asks: a job in the middle of a formula finishes it and stops before taking the next.
    shared_->view_gone.request_stop();
}

std::optional<MathRenderResult> MathRenderQueue::find_or_queue(const std::string& source, bool display, float font_size)
{
    MathCacheKey key{source, math_size_key(font_size), display};
    {
        // The cache lock ends with this block, before `queue` takes the other mutex, so the two
        // are not held together here.
        auto guard = cache_->lock();
        if (!guard)
            return tl::make_unexpected(std::string(cache_unavailable));
        if (auto found = guard->math().find(key); found != guard->math().end())
            return found->second;
    }
    queue(shared_, std::move(key), font_size, true);
    return std::nullopt;
}

std::function<QImage()> MathRenderQueue::picture_of(const std::string& source, bool display, float font_size)
{
    // Holds the shared state weakly, so a paint function kept by an old layout does not keep the
    // pictures in memory.
    return [weak = std::weak_ptr<Shared>(shared_), key = MathCacheKey{source, math_size_key(font_size), display},
               font_size] {
        const auto shared = weak.lock();
        if (!shared)
            return QImage();
        {
            // Released before `queue`, which locks the same non-recursive mutex and would
            // otherwise deadlock.
            const std::lock_guard lock(shared->mutex);
            if (auto picture = shared->find_picture(key))
                return *picture;
        }
        queue(shared, key, font_size, false);
        return QImage();
    };
}

void MathRenderQueue::queue(const std::shared_ptr<Shared>& shared, MathCacheKey key, float font_size, bool measures)
{
    const std::lock_guard lock(shared->mutex);
    Lane& lane = shared->lane_of(key);
    const bool painted = !measures;
    if (const auto known = shared->queued.find(key); known != shared->queued.end()) {
        // Already waiting for its picture alone: the layout waits for it too.
        shared->new_sizes = shared->new_sizes || measures;
        // A formula being rendered is still in `queued` but has left `waiting`; nothing is left to
        // move then.
        auto waiting = lane.waiting.find(known->second);
        if (!painted || std::get<0>(known->second) == false || waiting == lane.waiting.end())
            return;
        // Now in sight: it goes before those only laid out.
        auto request = lane.waiting.extract(waiting);
        // The extracted node lets its key change in place. The order asked is kept: {true, 0, 7}
        // becomes {false, 0, 7}, ahead of {true, 0, 3} but behind {false, 0, 5}.
        std::get<0>(request.key()) = false;
        known->second = request.key();
        lane.waiting.insert(std::move(request));
        return;
    }
    const std::size_t length = &lane == &shared->long_lane ? key.source.size() : 0;
    const Lane::Order order{!painted, length, shared->asked++};
    shared->queued.emplace(key, order);
    lane.waiting.emplace(order, Lane::Request{std::move(key), font_size, measures});
    // The job clears `running` under this same mutex when it finds the lane empty, so a new
    // request is either seen by the running job or starts another, and a lane never has two.
    if (!lane.running) {
        lane.running = true;
        start_job(shared, lane);
    }
}

void MathRenderQueue::start_job(const std::shared_ptr<Shared>& shared, Lane& lane)
{
    // The captured `shared` also keeps the `lane` reference valid, as both lanes live inside it.
    kit::spawn_left_at_exit(
        shared->view,
        [shared, &lane](const std::stop_token&) {
            const std::stop_token gone = shared->view_gone.get_token();
            while (!gone.stop_requested()) {
                Lane::Request request;
                {
                    const std::lock_guard lock(shared->mutex);
                    if (lane.waiting.empty()) {
                        lane.running = false;
                        return true;
                    }
                    request = std::move(lane.waiting.extract(lane.waiting.begin()).mapped());
                }
                // Runs without the mutex, so the UI thread can look up pictures and queue formulas
                // meanwhile.
                const MathRenderResult result =
                    render_math_svg(request.key.source, request.key.display, request.font_size, shared->cache);
                QImage picture = result ? draw_formula_picture(*result, shared->ink) : QImage();
                // One hold covers keeping the picture and dropping the queued mark, so the two
                // change together for whoever locks next.
                const std::lock_guard lock(shared->mutex);
                if (!picture.isNull())
                    shared->keep_picture(request.key, std::move(picture));
                shared->new_sizes = shared->new_sizes || request.measures;
                shared->queued.erase(request.key);
            }
            return false;
        },
        [shared](bool drained) {
            if (!drained)
                return;
            bool new_sizes = false;
            {
                const std::lock_guard lock(shared->mutex);
                // The flag is common to both lanes: the first to drain reports the sizes of both
                // so far and clears it.
                new_sizes = std::exchange(shared->new_sizes, false);
            }
            // Called with the mutex released, since a layout begun from here may queue formulas
            // again.
            shared->drained(new_sizes);
        });
}

} // namespace scrivlet::preview
