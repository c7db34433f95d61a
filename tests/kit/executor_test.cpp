/*
 * Checks how work is delayed, run on other threads, cancelled and waited for. Each job is tied to
 * a context object and usually to a Task; dropping the Task or destroying the context keeps the
 * result from being delivered. Work functions run off the UI thread and share atomics with the
 * test, while result callbacks run on the UI thread and can touch plain variables. Jobs capture
 * test locals by reference, so a test has to see them finish before those locals go.
 */
#include "src/kit/executor.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

using namespace scrivlet::kit;
using scrivlet::test::pump_events;
using scrivlet::test::wait_until;

TEST(Executor, DelayedWorkRunsOnceUnlessTheTaskIsDropped)
{
    QObject context;
    int fired = 0;
    Task kept = run_after(&context, 5, [&] { ++fired; });
    {
        // Dropped at the end of this block, before its time is up. If it ran all the same, the
        // count would reach 100 or more instead of 1.
        Task dropped = run_after(&context, 5, [&] { fired += 100; });
    }
    ASSERT_TRUE(wait_until([&] { return fired > 0; }));
    scrivlet::test::run_delayed_work_now(context);
    EXPECT_EQ(fired, 1);
}

TEST(Executor, TaskSlotKeepsOnlyTheNewestTask)
{
    QObject context;
    std::vector<int> runs;
    TaskSlot slot;
    // Each replace drops the task put in before it, so of the values 0 to 4 only 4 is ever
    // recorded.
    for (int i = 0; i < 5; ++i)
        slot.replace(run_after(&context, 10, [&runs, i] { runs.push_back(i); }));
    ASSERT_TRUE(wait_until([&] { return !runs.empty(); }));
    scrivlet::test::run_delayed_work_now(context);
    EXPECT_EQ(runs, std::vector<int>{4});
}

TEST(Executor, BackgroundResultComesBackOnTheUiThread)
{
    QObject context;
    QThread* worker_thread = nullptr;
    QThread* done_thread = nullptr;
    int result = 0;
    Task task = run_in_background(
        &context,
        [&](const std::stop_token&) {
            // Needs no atomic: the test reads it only after the result callback has run, which
            // comes after the work is done.
            worker_thread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            done_thread = QThread::currentThread();
            result = value;
        });
    ASSERT_TRUE(wait_until([&] { return result == 42; }));
    EXPECT_NE(worker_thread, QThread::currentThread());
    EXPECT_EQ(done_thread, QThread::currentThread());
}

TEST(Executor, TreeThreadJobsShareOneThreadAndAreWaitedFor)
{
    // Each job's tree reuses the pages its predecessor freed only if every
    // job runs on the same thread; a quit waits for them like any other.
    QObject context;
    constexpr int jobs = 6;
    // Starts as null so that a job that never ran is told apart from one that ran on the wrong
    // thread. Each job writes only its own element.
    std::vector<QThread*> threads(jobs, nullptr);
    std::vector<int> delivered;
    std::vector<Task> tasks;
    for (int i = 0; i < jobs; ++i) {
        tasks.push_back(run_on_tree_thread(
            &context,
            [&threads, i](const std::stop_token&) {
                QThread::msleep(2);
                threads[static_cast<std::size_t>(i)] = QThread::currentThread();
                return i;
            },
            [&delivered](int job) { delivered.push_back(job); }));
    }
    wait_for_background_work();
    EXPECT_FALSE(background_work_running());
    for (QThread* thread : threads) {
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(thread, threads.front());
    }
    EXPECT_NE(threads.front(), QThread::currentThread());
    // Waiting for the jobs covers their work, but a result may still be queued for this thread, so
    // the deliveries are waited for separately.
    ASSERT_TRUE(wait_until([&] { return delivered.size() == jobs; }));
    EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(Executor, DroppedOrOrphanedBackgroundResultsAreDiscarded)
{
    std::atomic_bool started = false;
    std::atomic_bool saw_cancel = false;
    std::atomic_bool finished = false;
    int delivered = 0;
    {
        QObject context;
        // Declared after the context and so destroyed before it: leaving the block cancels the job
        // first, while its context still exists.
        Task task = run_in_background(
            &context,
            [&](const std::stop_token& stop) {
                started = true;
                // Only a stop request ends this loop. If dropping the Task did not cancel the job,
                // the wait for finished would time out.
                while (!stop.stop_requested())
                    QThread::msleep(1);
                // Set before finished, so that once the test sees finished this flag is settled
                // too.
                saw_cancel = true;
                finished = true;
                return 1;
            },
            [&](int) { ++delivered; });
        // Dropped while it runs: a job dropped before it starts never runs.
        ASSERT_TRUE(wait_until([&] { return started.load(); }));
    }
    ASSERT_TRUE(wait_until([&] { return finished.load(); }));

    auto context = std::make_unique<QObject>();
    std::atomic_bool release = false;
    // Here the Task is kept and only the context goes, so the result must be discarded because of
    // the context alone.
    Task task = run_in_background(
        context.get(),
        [&](const std::stop_token&) {
            while (!release)
                QThread::msleep(1);
            return 2;
        },
        [&](int) { ++delivered; });
    context.reset();
    // Released only after the context is gone, so the job cannot return its result any earlier.
    release = true;
    scrivlet::test::finish_background_work();
    EXPECT_TRUE(saw_cancel);
    EXPECT_EQ(delivered, 0);
}

TEST(Executor, ContextsDestroyedWhileTheirJobsFinishAreNeverReached)
{
    // A pool thread that saw its context alive could post to it after the UI
    // thread had destroyed it; many short jobs make that window likely.
    std::atomic_int finished = 0;
    int delivered = 0;
    constexpr int jobs = 2000;
    for (int i = 0; i < jobs; ++i) {
        auto context = std::make_unique<QObject>();
        // No Task is held, so nothing cancels these jobs and all 2000 must finish. Each context
        // dies at the end of its iteration, whether or not its job has begun.
        spawn_in_background(
            context.get(),
            [&finished, i](const std::stop_token&) {
                ++finished;
                return i;
            },
            [&](int) { ++delivered; });
        // Yielding on every other round varies whether the job or the destruction of its context
        // comes first.
        if (i % 2 == 0)
            QThread::yieldCurrentThread();
    }
    ASSERT_TRUE(wait_until([&] { return finished.load() == jobs; }, 60000));
    scrivlet::test::finish_background_work();
    EXPECT_EQ(delivered, 0);
}

TEST(Executor, TimedTaskIsActiveOnlyUntilItRuns)
{
    QObject context;
    TaskSlot slot;
    bool ran = false;
    slot.replace(run_after(&context, 5, [&] { ran = true; }));
    EXPECT_TRUE(slot.is_active());
    ASSERT_TRUE(wait_until([&] { return ran; }));
    // Nothing has emptied the slot, so being active depends on whether its task has yet to run,
    // not on whether the slot was filled.
    EXPECT_FALSE(slot.is_active());
}

// The end of the program waits for each job that may keep something, and
// leaves a cancelled job that only builds a view's model, or one cancelled
// before it began, which then does nothing.
TEST(Executor, TheEndWaitsOnlyForWorkThatIsNotLeftOnceCancelled)
{
    // The field begun says whether the job starts before it is cancelled, and waited_for whether
    // the end of the program must then wait for it.
    struct Case {
        const char* name;
        AtExit at_exit;
        bool begun;
        bool waited_for;
    };
    const Case cases[] = {
        {"view work under way", AtExit::Leave, true, false},
        {"work under way", AtExit::Wait, true, true},
        {"work not begun", AtExit::Wait, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A job on the one tree thread holds back the one under test.
        std::atomic_bool release_blocker = false;
        std::atomic_bool blocker_begun = false;
        QObject context;
        Task blocker;
        if (!c.begun) {
            blocker = run_on_tree_thread(
                &context,
                [&](const std::stop_token&) {
                    blocker_begun = true;
                    while (!release_blocker)
                        QThread::msleep(1);
                    return 0;
                },
                [](int) {}, AtExit::Leave);
            // The blocker must already occupy the thread before the job under test is queued, or
            // that job could begin. It is marked Leave so that it does not itself count as work to
            // keep.
            ASSERT_TRUE(wait_until([&] { return blocker_begun.load(); }));
        }
        std::atomic_bool begun = false;
        std::atomic_bool release = false;
        std::atomic_bool finished = false;
        Task task = run_on_tree_thread(
            &context,
            [&](const std::stop_token&) {
                begun = true;
                // Ignores the stop token, so that the job is still under way after its
                // cancellation until the test releases it.
                while (!release)
                    QThread::msleep(1);
                finished = true;
                return 1;
            },
            [](int) {}, c.at_exit);
        if (c.begun) {
            ASSERT_TRUE(wait_until([&] { return begun.load(); }));
        }
        task.cancel();
        // In the rows with begun set no blocker was started, and this Task is empty.
        blocker.cancel();

        EXPECT_EQ(work_to_keep_under_way(), c.waited_for);
        // Must return while the job is still held. If it waited for it, the test would hang here,
        // since release is set only further down; for the same reason the row that is waited for
        // skips this call.
        if (!c.waited_for)
            wait_for_work_to_keep();
        EXPECT_FALSE(finished);
        release = true;
        release_blocker = true;
        wait_for_work_to_keep();
        if (c.waited_for) {
            EXPECT_TRUE(finished);
        }
        // Also waits for jobs that may be left at exit, because they refer to flags that end with
        // this iteration.
        wait_for_background_work();
        // Cancelled before it began, it never does.
        EXPECT_EQ(begun.load(), c.begun);
    }
    // Every job has ended by now, so this tells that work was left at an earlier wait, not that
    // some is still running.
    EXPECT_TRUE(left_anything_at_exit());
}
