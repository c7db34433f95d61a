#include "src/preview/markdown/math_render_queue.h"

#include "src/kit/executor.h"
#include "src/kit/exit_work.h"
#include "src/preview/math/render_math_svg.h"

#include <deque>
#include <mutex>
#include <unordered_set>

namespace scrivlet::preview {

namespace {

constexpr std::string_view cache_unavailable = "公式缓存不可用";
// What is rendered at once: a formula of at most this many source bytes,
// each costing its bytes plus a fixed part, while a turn's costs stay
// within the budget (a few milliseconds of layout).
constexpr std::size_t largest_rendered_now = 512;
constexpr std::size_t cost_per_formula = 48;
constexpr std::size_t budget_per_turn = 3072;

} // namespace

struct MathRenderQueue::Shared {
    std::mutex mutex;
    struct Request {
        MathCacheKey key;
        float font_size = 0;
    };
    std::deque<Request> waiting;
    std::unordered_set<MathCacheKey, SeededHash> queued;
    bool running = false;
    std::function<void()> remeasure;
    std::stop_source view_gone;
    // UI thread only.
    std::size_t spent_this_turn = 0;
    bool turn_end_posted = false;
};

MathRenderQueue::MathRenderQueue(
    QObject* view, std::shared_ptr<PreviewRenderCache> cache, std::function<void()> remeasure)
    : view_(view),
      cache_(std::move(cache)),
      shared_(std::make_shared<Shared>())
{
    shared_->remeasure = std::move(remeasure);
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
    if (render_now(source.size()))
        return render_math_svg(source, display, font_size, cache_);
    const std::lock_guard lock(shared_->mutex);
    if (!shared_->queued.insert(key).second)
        return std::nullopt;
    shared_->waiting.push_back({std::move(key), font_size});
    if (!shared_->running) {
        shared_->running = true;
        start_job();
    }
    return std::nullopt;
}

bool MathRenderQueue::render_now(std::size_t source_bytes)
{
    const std::size_t cost = source_bytes + cost_per_formula;
    if (source_bytes > largest_rendered_now || shared_->spent_this_turn + cost > budget_per_turn)
        return false;
    shared_->spent_this_turn += cost;
    if (!shared_->turn_end_posted) {
        shared_->turn_end_posted = true;
        kit::post_to_ui(view_.data(), [shared = shared_] {
            shared->spent_this_turn = 0;
            shared->turn_end_posted = false;
        });
    }
    return true;
}

void MathRenderQueue::start_job()
{
    kit::spawn_left_at_exit(
        view_,
        [shared = shared_, cache = cache_](const std::stop_token&) {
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
                render_math_svg(request.key.source, request.key.display, request.font_size, cache);
                {
                    const std::lock_guard lock(shared->mutex);
                    shared->queued.erase(request.key);
                }
            }
            return false;
        },
        [shared = shared_](bool drained) {
            if (drained)
                shared->remeasure();
        });
}

} // namespace scrivlet::preview
