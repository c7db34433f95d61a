#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QTimer;

namespace scrivlet::kit {

// What a background job polls to learn that nobody waits for it any more.
class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic_bool>(false)) {}

    bool is_cancelled() const { return flag_->load(std::memory_order_relaxed); }
    void cancel() const { flag_->store(true, std::memory_order_relaxed); }
    bool same_as(const CancelToken& other) const { return flag_ == other.flag_; }

private:
    std::shared_ptr<std::atomic_bool> flag_;
};

// A handle on scheduled or running work. Dropping it cancels the work: a
// timer that has not fired never fires, and a background result is discarded.
class Task {
public:
    Task() = default;
    Task(CancelToken token, QTimer* timer);
    ~Task() { cancel(); }

    Task(Task&& other) noexcept;
    Task& operator=(Task&& other) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    void cancel();
    bool is_active() const { return token_.has_value() && !token_->is_cancelled(); }

private:
    std::optional<CancelToken> token_;
    QPointer<QTimer> timer_;
};

// Holds at most one task for one purpose; storing a new one cancels the old.
class TaskSlot {
public:
    void replace(Task task) { task_ = std::move(task); }
    void clear() { task_.cancel(); }
    bool is_active() const { return task_.is_active(); }

private:
    Task task_;
};

// Runs `work` on the UI thread of `context` at the next turn of its event
// loop, unless `context` is destroyed first.
void post_to_ui(QObject* context, std::function<void()> work);

// Runs `work` on the UI thread after `delay_ms`, unless the task is dropped
// or `context` is destroyed first.
[[nodiscard]] Task run_after(QObject* context, int delay_ms, std::function<void()> work);

namespace detail {
void start_on_pool(std::function<void()> job);
} // namespace detail

namespace detail {

template <typename Work, typename Done>
void start_job(const CancelToken& token, QObject* context, Work work, Done done)
{
    QPointer<QObject> guard(context);
    start_on_pool([token, guard, work = std::move(work), done = std::move(done)]() mutable {
        if (token.is_cancelled())
            return;
        using Result = std::invoke_result_t<Work&, const CancelToken&>;
        auto result = std::make_shared<Result>(work(token));
        if (token.is_cancelled() || guard.isNull())
            return;
        post_to_ui(guard.data(), [token, result, done = std::move(done)]() mutable {
            if (!token.is_cancelled())
                done(std::move(*result));
        });
    });
}

} // namespace detail

// Runs `work(token)` on the background pool and hands its result to
// `done(result)` on the UI thread of `context`, only while the task is held
// and `context` lives.
template <typename Work, typename Done>
[[nodiscard]] Task run_in_background(QObject* context, Work work, Done done)
{
    CancelToken token;
    detail::start_job(token, context, std::move(work), std::move(done));
    return Task(token, nullptr);
}

// The same for work that nobody cancels: the result arrives while
// `context` lives.
template <typename Work, typename Done>
void spawn_in_background(QObject* context, Work work, Done done)
{
    detail::start_job(CancelToken(), context, std::move(work), std::move(done));
}

} // namespace scrivlet::kit
