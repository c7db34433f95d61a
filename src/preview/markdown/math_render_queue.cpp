#include "src/preview/markdown/math_render_queue.h"

#include "src/kit/exit_work.h"
#include "src/preview/math/render_math_svg.h"

#include <deque>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace scrivlet::preview {

namespace {

constexpr std::string_view cache_unavailable = "公式缓存不可用";

} // namespace

struct MathRenderQueue::Shared {
    QPointer<QObject> view;
    std::shared_ptr<PreviewRenderCache> cache;
    FormulaInk ink;
    std::function<void(bool new_sizes)> drained;
    std::stop_source view_gone;

    std::mutex mutex;
    struct Request {
        MathCacheKey key;
        float font_size = 0;
        // Asked for by a layout that found no size for it yet.
        bool measures = false;
    };
    std::deque<Request> waiting;
    std::unordered_set<MathCacheKey, SeededHash> queued;
    bool running = false;
    // Whether a formula drained since the view last heard got its size.
    bool new_sizes = false;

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
        ages.splice(ages.begin(), ages, found->second.age);
        return found->second.image;
    }

    // Under `mutex`. The newest picture stays even past the budget.
    void keep_picture(const MathCacheKey& key, QImage image)
    {
        if (const auto old = pictures.find(key); old != pictures.end()) {
            picture_bytes -= static_cast<std::size_t>(old->second.image.sizeInBytes());
            ages.erase(old->second.age);
            pictures.erase(old);
        }
        picture_bytes += static_cast<std::size_t>(image.sizeInBytes());
        ages.push_front(key);
        pictures.emplace(key, Picture{std::move(image), ages.begin()});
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
    shared_->view_gone.request_stop();
}

std::optional<MathRenderResult> MathRenderQueue::find_or_queue(const std::string& source, bool display, float font_size)
{
    MathCacheKey key{source, math_size_key(font_size), display};
    {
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
    return [weak = std::weak_ptr<Shared>(shared_), key = MathCacheKey{source, math_size_key(font_size), display},
               font_size] {
        const auto shared = weak.lock();
        if (!shared)
            return QImage();
        {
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
    if (!shared->queued.insert(key).second) {
        // Already waiting for its picture alone: the layout waits for it too.
        shared->new_sizes = shared->new_sizes || measures;
        return;
    }
    shared->waiting.push_back({std::move(key), font_size, measures});
    if (!shared->running) {
        shared->running = true;
        start_job(shared);
    }
}

void MathRenderQueue::start_job(const std::shared_ptr<Shared>& shared)
{
    kit::spawn_left_at_exit(
        shared->view,
        [shared](const std::stop_token&) {
            const std::stop_token gone = shared->view_gone.get_token();
            while (!gone.stop_requested()) {
                Shared::Request request;
                {
                    const std::lock_guard lock(shared->mutex);
                    if (shared->waiting.empty()) {
                        shared->running = false;
                        return true;
                    }
                    request = std::move(shared->waiting.front());
                    shared->waiting.pop_front();
                }
                const MathRenderResult result =
                    render_math_svg(request.key.source, request.key.display, request.font_size, shared->cache);
                QImage picture = result ? draw_formula_picture(*result, shared->ink) : QImage();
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
                new_sizes = std::exchange(shared->new_sizes, false);
            }
            shared->drained(new_sizes);
        });
}

} // namespace scrivlet::preview
