#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>

class QTimer;

namespace scrivlet::kit {

// A handle on scheduled or running work. Dropping it cancels the work: a
// timer that has not fired never fires, and a background result is discarded.
class Task {
public:
    Task() = default;
    Task(std::stop_source stop, QTimer* timer);
    ~Task() { cancel(); }

    Task(Task&& other) noexcept;
    Task& operator=(Task&& other) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    void cancel();
    // Scheduled and neither run (for timed work) nor cancelled.
    bool is_active() const { return stop_.stop_possible() && !stop_.stop_requested(); }

private:
    std::stop_source stop_{std::nostopstate};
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
// The same from any thread: `guard` is checked on the UI thread, because a
// context may be destroyed while another thread posts to it.
void post_to_ui(QPointer<QObject> guard, std::function<void()> work);

// Runs `work` on the UI thread after `delay_ms`, unless the task is dropped
// or `context` is destroyed first. Its timer, a child of `context`, carries
// the name `delayed_work_timer`, so that tests can drive its clock.
[[nodiscard]] Task run_after(QObject* context, int delay_ms, std::function<void()> work);
inline constexpr char delayed_work_timer[] = "kit-delayed-work";

// Runs `job` on our background pool. Work that hands a result to the UI
// thread goes through run_in_background instead.
void run_on_pool(std::function<void()> job);

// Runs `job` on the one thread kept for work that builds a large tree anew
// on every edit (the parse of a whole HTML text, the elements built from
// it). The allocator keeps freed pages with the heap of the thread that
// made them: spread over the pool's threads, each heap would keep a whole
// tree's worth, while one thread reuses the pages of the tree before.
void run_on_tree_thread(std::function<void()> job);

// Waits until every background job that has started is done.
void wait_for_background_work();
// Whether a background job is queued or running.
bool background_work_running();

// What the end of the program does with a background job still queued or
// under way.
enum class AtExit : std::uint8_t {
    // Waits for it: its work may write something or use Qt.
    Wait,
    // Leaves it once its task is dropped: its work only reads plain data
    // into a view's model, touches no Qt and writes nothing, so the process
    // may end beneath it.
    Leave,
};

// The end of the program, once everything to keep is written and flushed:
// from here a view may leave its large structures to the system instead
// of freeing them (leave_to_system).
void begin_exit();
bool exiting();
// Whether a job is queued or under way that the end of the program waits
// for: every one but those AtExit::Leave lets go once cancelled, and those
// cancelled before they began, which then do nothing.
bool work_to_keep_under_way();
// Waits until no such job is left.
void wait_for_work_to_keep();
// Something was left to the system: a job under way or a structure not
// freed. The process then ends without the destructors of its statics,
// which would wait for that job or find that structure.
bool left_anything_at_exit();

namespace detail {
void note_left_to_system();
} // namespace detail

// Once the program is exiting, `value` is never freed: the system takes
// its pages back at once when the process ends. Before, it is freed here.
template <typename T>
void leave_to_system(T value)
{
    if (!exiting())
        return;
    new T(std::move(value));
    detail::note_left_to_system();
}

// A stop token that is requested when `context` is destroyed: background
// work for a view that has nobody to wait for it. UI thread only.
std::stop_token lifetime_token(QObject* context);

namespace detail {

enum class Queue : std::uint8_t { Pool, TreeThread };

// Queues `job`, which does nothing once `stop` is stopped before it begins.
void enqueue(std::function<void()> job, Queue queue, std::stop_token stop, AtExit at_exit);

template <typename Work, typename Done>
void start_job(std::stop_token stop, QObject* context, Work work, Done done, Queue queue = Queue::Pool,
    AtExit at_exit = AtExit::Wait)
{
    QPointer<QObject> guard(context);
    enqueue(
        [stop, guard, work = std::move(work), done = std::move(done)]() mutable {
            if (stop.stop_requested())
                return;
            using Result = std::invoke_result_t<Work&, std::stop_token>;
            auto result = std::make_shared<Result>(work(stop));
            if (stop.stop_requested())
                return;
            post_to_ui(std::move(guard), [stop, result, done = std::move(done)]() mutable {
                if (!stop.stop_requested())
                    done(std::move(*result));
            });
        },
        queue, stop, at_exit);
}

} // namespace detail

// Runs `work(stop_token)` on the background pool and hands its result to
// `done(result)` on the UI thread of `context`, only while the task is held
// and `context` lives.
template <typename Work, typename Done>
[[nodiscard]] Task run_in_background(QObject* context, Work work, Done done, AtExit at_exit = AtExit::Wait)
{
    std::stop_source stop;
    detail::start_job(stop.get_token(), context, std::move(work), std::move(done), detail::Queue::Pool, at_exit);
    return Task(std::move(stop), nullptr);
}

// The same on the tree thread (see run_on_tree_thread).
template <typename Work, typename Done>
[[nodiscard]] Task run_on_tree_thread(QObject* context, Work work, Done done, AtExit at_exit = AtExit::Wait)
{
    std::stop_source stop;
    detail::start_job(stop.get_token(), context, std::move(work), std::move(done), detail::Queue::TreeThread, at_exit);
    return Task(std::move(stop), nullptr);
}

// The same for work that nobody cancels: the result arrives while
// `context` lives.
template <typename Work, typename Done>
void spawn_in_background(QObject* context, Work work, Done done)
{
    detail::start_job(std::stop_token(), context, std::move(work), std::move(done));
}

// The same for work that `stop` cancels, as a lifetime_token does.
template <typename Work, typename Done>
void spawn_in_background(QObject* context, std::stop_token stop, Work work, Done done)
{
    detail::start_job(std::move(stop), context, std::move(work), std::move(done));
}

// Frees `value` on the pool: a large structure takes long enough to free
// to be felt on the UI thread.
template <typename T>
void free_in_background(T value)
{
    run_on_pool([held = std::make_shared<T>(std::move(value))]() mutable { held.reset(); });
}

// Hands the allocator's free pages back to the system, on the pool: after a
// large structure was freed they would otherwise stay resident.
void give_back_free_memory(QObject* context);

// Gives the free pages back once work has paused for longer than between
// two typed keys: giving back locks the allocator for a while. A newer call
// through the same slot postpones it.
void give_back_free_memory_after_pause(TaskSlot& slot, QObject* context);

} // namespace scrivlet::kit
