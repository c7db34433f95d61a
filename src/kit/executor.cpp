#include "src/kit/executor.h"
#include "src/kit/exit_work.h"

#include "src/platform/free_memory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include <QCoreApplication>
#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#if defined(__SANITIZE_THREAD__)
extern "C" {
void __tsan_acquire(void* address);
void __tsan_release(void* address);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}
#endif

namespace scrivlet::kit {

namespace {

// Hands `work` to one of Qt's queues through `enqueue`. They pass it to
// another thread under locks inside Qt, which is not built with the thread
// sanitizer: under it, the work carries an edge that tells what those locks
// order, and the queue's own copies of it are not watched, so that only
// races of our own show.
template <typename Enqueue>
void hand_over(std::function<void()> work, Enqueue enqueue)
{
#if defined(__SANITIZE_THREAD__)
    auto held = std::make_shared<std::function<void()>>(std::move(work));
    __tsan_release(held.get());
    __tsan_ignore_thread_begin();
    enqueue([held] {
        __tsan_acquire(held.get());
        (*held)();
    });
    __tsan_ignore_thread_end();
#else
    enqueue(std::move(work));
#endif
}

} // namespace

Task::Task(std::stop_source stop, QTimer* timer) : stop_(std::move(stop)), timer_(timer)
{
}

Task::Task(Task&& other) noexcept
    : stop_(std::exchange(other.stop_, std::stop_source(std::nostopstate))),
      timer_(std::move(other.timer_))
{
    other.timer_.clear();
}

Task& Task::operator=(Task&& other) noexcept
{
    if (this != &other) {
        cancel();
        stop_ = std::exchange(other.stop_, std::stop_source(std::nostopstate));
        timer_ = std::move(other.timer_);
        other.timer_.clear();
    }
    return *this;
}

void Task::cancel()
{
    stop_.request_stop();
    if (timer_)
        timer_->deleteLater();
    timer_.clear();
}

void post_to_ui(QObject* context, std::function<void()> work)
{
    hand_over(std::move(work), [context](std::function<void()> queued) {
        QMetaObject::invokeMethod(context, std::move(queued), Qt::QueuedConnection);
    });
}

void post_to_ui(QPointer<QObject> guard, std::function<void()> work)
{
    post_to_ui(QCoreApplication::instance(), [guard = std::move(guard), work = std::move(work)] {
        if (guard)
            work();
    });
}

Task run_after(QObject* context, int delay_ms, std::function<void()> work)
{
    std::stop_source stop;
    auto* timer = new QTimer(context);
    timer->setObjectName(QLatin1String(delayed_work_timer));
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, stop, work = std::move(work)]() mutable {
        timer->deleteLater();
        if (stop.stop_requested())
            return;
        // A task that ran is no longer pending.
        stop.request_stop();
        work();
    });
    timer->start(delay_ms);
    return Task(std::move(stop), timer);
}

namespace {

// Our background work has a pool of its own: Qt paints large areas on its
// global pool and waits for it on the UI thread, so whole-text parses there
// would hold up a paint until they end.
Q_GLOBAL_STATIC(QThreadPool, background_pool)

struct TreeThread : QThreadPool {
    TreeThread() { setMaxThreadCount(1); }
};
Q_GLOBAL_STATIC(TreeThread, tree_thread)

// The jobs queued or under way, for the end of the program. It leaves a
// job whose token is stopped before the job begins, since the job then does
// nothing, and one that AtExit::Leave lets go once its token is stopped.
class JobLedger {
public:
    struct Entry {
        std::optional<std::stop_token> stop;
        AtExit at_exit = AtExit::Wait;
        bool begun = false;
    };

    std::uint64_t add(Entry entry)
    {
        const std::lock_guard lock(mutex_);
        jobs_.emplace(++last_id_, std::move(entry));
        return last_id_;
    }

    void begin(std::uint64_t id)
    {
        const std::lock_guard lock(mutex_);
        jobs_.at(id).begun = true;
    }

    void remove(std::uint64_t id)
    {
        {
            const std::lock_guard lock(mutex_);
            jobs_.erase(id);
        }
        changed_.notify_all();
    }

    bool keeps_work()
    {
        const std::lock_guard lock(mutex_);
        return keeps_work_locked();
    }

    // True when no job at all is left.
    bool wait_for_work_to_keep()
    {
        // A token is stopped on another thread without a word to this one,
        // so the jobs left are looked at again now and then.
        constexpr std::chrono::milliseconds look_again{10};
        std::unique_lock lock(mutex_);
        while (keeps_work_locked())
            changed_.wait_for(lock, look_again);
        return jobs_.empty();
    }

private:
    bool keeps_work_locked() const
    {
        return !std::all_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return may_leave(job.second); });
    }

    static bool may_leave(const Entry& job)
    {
        return job.stop && job.stop->stop_requested() && (!job.begun || job.at_exit == AtExit::Leave);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t last_id_ = 0;
    std::map<std::uint64_t, Entry> jobs_;
};

// Never destroyed: jobs left at exit may still end while statics go.
JobLedger& job_ledger()
{
    static auto* ledger = new JobLedger;
    return *ledger;
}

std::atomic_bool exit_begun = false;
std::atomic_bool left_at_exit = false;

void start_on(QThreadPool* pool, std::function<void()> job, JobLedger::Entry entry)
{
    const std::uint64_t id = job_ledger().add(std::move(entry));
    hand_over(
        [id, job = std::move(job)] {
            job_ledger().begin(id);
            job();
            job_ledger().remove(id);
        },
        [pool](std::function<void()> queued) { pool->start(QRunnable::create(std::move(queued))); });
}

} // namespace

void run_on_pool(std::function<void()> job)
{
    start_on(background_pool(), std::move(job), {});
}

void run_on_tree_thread(std::function<void()> job)
{
    start_on(tree_thread(), std::move(job), {});
}

namespace detail {

void enqueue(std::function<void()> job, Queue queue, std::stop_token stop, AtExit at_exit)
{
    start_on(queue == Queue::Pool ? background_pool() : static_cast<QThreadPool*>(tree_thread()), std::move(job),
        {std::move(stop), at_exit});
}

void note_left_to_system()
{
    left_at_exit = true;
}

} // namespace detail

void wait_for_background_work()
{
    tree_thread()->waitForDone();
    background_pool()->waitForDone();
}

namespace {

std::stop_source& exit_source()
{
    static std::stop_source source;
    return source;
}

} // namespace

void begin_exit()
{
    exit_begun = true;
    exit_source().request_stop();
}

std::stop_token exit_token()
{
    return exit_source().get_token();
}

bool exiting()
{
    return exit_begun;
}

bool work_to_keep_under_way()
{
    return job_ledger().keeps_work();
}

void wait_for_work_to_keep()
{
    if (!job_ledger().wait_for_work_to_keep())
        left_at_exit = true;
}

bool left_anything_at_exit()
{
    return left_at_exit;
}

bool background_work_running()
{
    return tree_thread()->activeThreadCount() > 0 || background_pool()->activeThreadCount() > 0;
}

namespace {

// Lives as a child of its context, so it goes with it.
class LifetimeStop : public QObject {
public:
    explicit LifetimeStop(QObject* context) : QObject(context) { setObjectName(QStringLiteral("lifetime-stop")); }
    ~LifetimeStop() override { source_.request_stop(); }
    std::stop_token token() const { return source_.get_token(); }

private:
    std::stop_source source_;
};

} // namespace

std::stop_token lifetime_token(QObject* context)
{
    // Only this file names a child so.
    QObject* child = context->findChild<QObject*>(QStringLiteral("lifetime-stop"), Qt::FindDirectChildrenOnly);
    auto* stop = child ? static_cast<LifetimeStop*>(child) : new LifetimeStop(context);
    return stop->token();
}

void give_back_free_memory_after_pause(TaskSlot& slot, QObject* context)
{
    constexpr int pause_ms = 1500;
    slot.replace(run_after(context, pause_ms, [context] { give_back_free_memory(context); }));
}

void give_back_free_memory(QObject* context)
{
    spawn_in_background(
        context,
        [](const std::stop_token&) {
            platform::return_free_memory();
            return true;
        },
        [](bool) {});
}

} // namespace scrivlet::kit
