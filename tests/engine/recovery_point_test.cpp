/*
 * Drives the recovery writer, which keeps unsaved text in a checkpoint file, through its whole
 * life: open, post a snapshot, receive a status, drop the handle, reopen and replay. The tests
 * post jobs from their own thread and learn of the writer's progress through the status channel,
 * so a status must arrive before the checkpoint file is looked at. Time is under the test's
 * control: the writer waits by a ManualClock, and a test first waits for the writer's deadline,
 * then advances the clock past it. Opening the same document again needs the first handle gone,
 * since it holds a lock.
 */
#include "engine/recovery/recovery_point.h"
#include "src/platform/durable_steps.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/durable_publication.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace scrivlet::engine {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

// These two are handed to the writer at open, and the tests compute the deadlines they expect from
// them.
constexpr auto quiet = 850ms;
constexpr auto longest = 4s;
// Long enough for the slowest machine; reached only when the writer never
// does what the test waits for.
constexpr auto failsafe = 30s;

using Step = RecoveryOpenError::Step;

RecoveryNote note(RecoveryState state)
{
    return {state, std::nullopt};
}

RecoveryNote not_updated(EngineError cause)
{
    return {RecoveryState::NotUpdated, std::move(cause)};
}

// A writer clock moved by the test. It records each wait of the writer, so
// that the test moves the clock only once the writer waits for it.
class ManualClock final : public WriterClock {
public:
    time_point now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }

    WakeChannel::Wait wait_until(WakeChannel& wake, time_point deadline) override
    {
        {
            // The channel and deadline are recorded before blocking, so a test that has seen the
            // deadline can already reach the channel through advance_to. The lock is released
            // before the receive, because the predicate calls now(), which takes it again.
            std::lock_guard lock(mutex_);
            waiting_ = &wake;
            deadlines_.push_back(deadline);
        }
        waited_.notify_all();
        const auto result = wake.receive_while([&] { return now() < deadline; });
        std::lock_guard lock(mutex_);
        waiting_ = nullptr;
        return result;
    }

    // The deadline of the writer's `count`th wait, once it has begun.
    time_point wait(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // The predicate is tested under the lock, so a wait that began before this call counts at
        // once. A timeout throws, which fails the test instead of hanging it.
        if (!waited_.wait_for(lock, failsafe, [&] { return deadlines_.size() >= count; }))
            throw std::runtime_error("the writer never waited");
        // The count starts at 1, and deadlines are only ever added, so an earlier wait can still
        // be asked for.
        return deadlines_[count - 1];
    }

    // The writer asks the time under its channel's lock: that lock is not
    // taken under this one.
    void advance_to(time_point when)
    {
        WakeChannel* waiting = nullptr;
        {
            std::lock_guard lock(mutex_);
            // The time must change before the recheck, or the writer would compare the old time
            // with its deadline and go on waiting.
            now_ = when;
            waiting = waiting_;
        }
        // Null while the writer is not waiting; the new time is then read at its next look at the
        // clock.
        if (waiting)
            waiting->recheck();
    }

    std::size_t waits() const
    {
        std::lock_guard lock(mutex_);
        return deadlines_.size();
    }

private:
    // Guards the time, the waiting channel and the deadlines, which both the test and the writer
    // use.
    mutable std::mutex mutex_;
    std::condition_variable waited_;
    // Starts at a fixed hour and moves only through advance_to, so deadlines can be compared
    // exactly.
    time_point now_{1h};
    WakeChannel* waiting_ = nullptr;
    std::vector<time_point> deadlines_;
};

std::string describe(const RecoveryOpenError& error)
{
    // An engine error takes precedence; without one the failure is told by the system error.
    return "step " + std::to_string(int(error.step)) + ": "
        + (error.cause ? error.cause->message() : error.system.message());
}

class RecoveryPointTest : public ::testing::Test {
protected:
    void SetUp() override { write_file(document_path, "line one\nline two\n"); }

    // The writer waits by the test's clock.
    OpenedRecoveryPoint open()
    {
        auto opened = RecoveryPoint::open(document_path, folder, {quiet, longest, clock});
        // Throws because ASSERT macros need a function returning void, and this one hands back the
        // opened point.
        if (!opened)
            throw std::runtime_error(describe(opened.error()));
        return std::move(*opened);
    }

    // Dropping the handle ends the writer: every status it sends is sent.
    static void end_writer(OpenedRecoveryPoint& point) { const RecoveryHandle gone = std::move(point.handle); }

    static void edit(EngineDocument& document, std::string_view text)
    {
        // Inserts at offset 0 and removes nothing, so later edits stand before earlier ones.
        const std::array edits{TextEdit{0, 0, text}};
        ASSERT_TRUE(document.apply_edits(edits));
    }

    static RecoveryStatus next_status(OpenedRecoveryPoint& point)
    {
        auto status = point.statuses->receive_for(failsafe);
        if (!status)
            throw std::runtime_error("no status from the writer");
        return *status;
    }

    std::filesystem::path checkpoint() const
    {
        // The checkpoint's path is derived from the canonical document path, so a temporary folder
        // reached through a symlink still gives the path the writer uses.
        return RecoveryPoint::checkpoint_path(folder, std::filesystem::canonical(document_path));
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Must stay declared before the two paths below, which are built from it.
    testing::TempDir dir;
    std::filesystem::path document_path = dir / "doc.md";
    std::filesystem::path folder = dir / "config" / "engine-recovery";
};

TEST_F(RecoveryPointTest, CheckpointSurvivesAndReplaysAfterTheHandleIsGone)
{
    std::string expected;
    {
        auto point = open();
        EXPECT_FALSE(point.replayed);
        EXPECT_EQ(point.handle.status, note(RecoveryState::None));
        edit(point.document, "unsaved ");
        expected = testing::document_text(point.document);
        // Recording has to start before the post, since the writer may begin its steps at once.
        const platform::StepRecorder recorder;
        DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::Now);
        // The post itself sets this state on the handle, before any status is received.
        EXPECT_EQ(point.handle.status, note(RecoveryState::Pending));
        const auto status = next_status(point);
        EXPECT_EQ(status.note, note(RecoveryState::Written));
        EXPECT_EQ(status.request, 1u);
        EXPECT_TRUE(scrivlet::testing::published_durably(recorder.steps(), checkpoint()));

        // The first handle is still alive in this scope, so its lock turns the second open away.
        auto second = RecoveryPoint::open(document_path, folder);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().step, Step::LockBusy);
    }
    EXPECT_TRUE(std::filesystem::exists(checkpoint()));
    EXPECT_EQ(checkpoint().filename().string().size(), 64u + 7u);

    auto reopened = open();
    EXPECT_TRUE(reopened.replayed);
    EXPECT_EQ(reopened.handle.status, note(RecoveryState::Restored));
    EXPECT_EQ(testing::document_text(reopened.document), expected);
    // The one edit made before closing is replayed as one revision.
    EXPECT_EQ(reopened.document.revision(), 1u);
    // Replay changes the document in memory, not the file on disk.
    EXPECT_EQ(read_file(document_path), "line one\nline two\n");

    // A replayed checkpoint counts as the writer's own: removing it works.
    DeltaJobSlot::post(reopened.handle, std::nullopt, JobFlag::Now);
    EXPECT_EQ(next_status(reopened).note, note(RecoveryState::None));
    EXPECT_FALSE(std::filesystem::exists(checkpoint()));
}

TEST_F(RecoveryPointTest, ABurstIsWrittenOnceAfterTheQuietPeriod)
{
    auto point = open();
    const auto start = clock->now();
    edit(point.document, "a");
    DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::AfterQuiet);
    // Also makes sure the writer holds the first job before the clock moves.
    EXPECT_EQ(clock->wait(1), start + quiet);
    // 100 ms is short of the 850 ms deadline, so the first job is still held when the second
    // arrives.
    clock->advance_to(start + 100ms);
    edit(point.document, "b");
    DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::AfterQuiet);
    // The newer job starts the quiet period again.
    EXPECT_EQ(clock->wait(2), start + 100ms + quiet);
    clock->advance_to(start + 100ms + quiet);
    const auto status = next_status(point);
    // Requests are numbered from 1 in order of posting; the first was superseded and gets no
    // status of its own.
    EXPECT_EQ(status.request, 2u);
    EXPECT_EQ(status.note, note(RecoveryState::Written));
    // With the writer ended no status can come later, so an empty channel proves that there was
    // just one write.
    end_writer(point);
    EXPECT_FALSE(point.statuses->try_receive()) << "the first snapshot was written";
}

TEST_F(RecoveryPointTest, SteadyPostingIsWrittenAtTheLongestWait)
{
    auto point = open();
    const auto start = clock->now();
    std::size_t posts = 0;
    // A post every half quiet period: only the longest wait ends the burst.
    for (auto at = start;; at += quiet / 2) {
        ASSERT_LT(at, start + longest) << "the burst never ended";
        clock->advance_to(at);
        edit(point.document, "x");
        DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::AfterQuiet);
        // Waiting after each post ensures that the writer took it before the clock moves again.
        const auto deadline = clock->wait(++posts);
        // Posts come every 425 ms. The eighth, at 2975 ms, still gets 2975 + 850 = 3825 ms; the
        // ninth, at 3400 ms, would get 4250 ms and is held to 4000 ms instead.
        if (deadline == start + longest)
            break;
        EXPECT_EQ(deadline, at + quiet);
    }
    EXPECT_GT(posts, 2u);
    clock->advance_to(start + longest);
    const auto status = next_status(point);
    EXPECT_EQ(status.note, note(RecoveryState::Written));
    // The status names the newest post, whose snapshot stands for the whole burst.
    EXPECT_EQ(status.request, posts);
}

TEST_F(RecoveryPointTest, DroppingTheHandleWritesTheHeldJobAndEndsTheWriter)
{
    std::string expected;
    {
        auto point = open();
        edit(point.document, "last words ");
        expected = testing::document_text(point.document);
        // The clock never moves here, so the quiet period cannot end: only dropping the handle can
        // cause the write.
        DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::AfterQuiet);
    }
    // No retry: the writer has finished and released the lock by now.
    auto reopened = RecoveryPoint::open(document_path, folder);
    // The message is evaluated only on failure, so error() is not called on a successful open.
    ASSERT_TRUE(reopened) << describe(reopened.error());
    EXPECT_TRUE(reopened->replayed);
    EXPECT_EQ(testing::document_text(reopened->document), expected);
}

TEST_F(RecoveryPointTest, AnImmediatePostReplacesTheHeldJob)
{
    auto point = open();
    edit(point.document, "a");
    DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::AfterQuiet);
    // Without this wait the second post could arrive before the first was held, and nothing would
    // be replaced.
    clock->wait(1);
    DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::Now);
    // The clock stands still: a job held for the quiet period never comes.
    const auto status = next_status(point);
    EXPECT_EQ(status.request, 2u);
    EXPECT_EQ(status.note, note(RecoveryState::Written));
    // The only wait is the one for the first job; the immediate one was written without another.
    EXPECT_EQ(clock->waits(), 1u);
}

TEST_F(RecoveryPointTest, DamagedOrOutdatedCheckpointsRefuseTheOpen)
{
    {
        auto point = open();
        edit(point.document, "x");
        DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::Now);
        // The status shows the checkpoint is written, and leaving the scope frees the lock, so the
        // opens below get as far as the replay.
        next_status(point);
    }
    const auto good = read_file(checkpoint());
    auto damaged = good;
    // Flips a single bit and keeps the size, so the damage shows in the content alone.
    damaged[60] ^= 1;
    write_file(checkpoint(), damaged);
    auto error = RecoveryPoint::open(document_path, folder).error();
    EXPECT_EQ(error.step, Step::Replay);
    EXPECT_EQ(error.cause, EngineError::io(IoError::invalid_checkpoint()));
    // A refused open leaves the checkpoint as it found it.
    EXPECT_EQ(read_file(checkpoint()), damaged);

    // The intact checkpoint goes back first, so the document's newer time is the only reason left
    // to refuse.
    write_file(checkpoint(), good);
    testing::touch_later(document_path);
    error = RecoveryPoint::open(document_path, folder).error();
    EXPECT_EQ(error.step, Step::Replay);
    EXPECT_EQ(error.cause, EngineError::backing_file_changed());
    EXPECT_EQ(read_file(document_path), "line one\nline two\n");
}

TEST_F(RecoveryPointTest, TheWriterNeverReplacesAForeignFile)
{
    auto point = open();
    edit(point.document, "x");
    DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::Now);
    ASSERT_EQ(next_status(point).note, note(RecoveryState::Written));

    write_file(dir / "foreign", "not a checkpoint at all, but longer than thirty-two bytes");
    // The rename puts a different file under the checkpoint's name, rather than changing the
    // writer's own file in place.
    std::filesystem::rename(dir / "foreign", checkpoint());
    DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::Now);
    EXPECT_EQ(next_status(point).note, not_updated(EngineError::io(IoError::invalid_checkpoint())));
    EXPECT_EQ(read_file(checkpoint()), "not a checkpoint at all, but longer than thirty-two bytes");

    DeltaJobSlot::post(point.handle, std::nullopt, JobFlag::Now);
    // Posting no snapshot asks for removal, which refuses the foreign file with a different error
    // than a write does.
    EXPECT_EQ(next_status(point).note, not_updated(EngineError::save_target_changed()));
    EXPECT_TRUE(std::filesystem::exists(checkpoint()));
}

// The checkpoints hold unsaved text: their folder is the user's alone, also
// when it was there before, wider.
TEST_F(RecoveryPointTest, TheRecoveryFolderIsPrivate)
{
    for (const bool existed : {false, true}) {
        std::filesystem::remove_all(folder);
        // In the second round the folder is already there with 0755, so opening must narrow it and
        // not merely create it privately.
        if (existed) {
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms(0755));
        }
        {
            auto point = open();
        }
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all)
            << existed;
    }
}

TEST_F(RecoveryPointTest, RemovingADeletedCheckpointReportsNotFound)
{
    auto point = open();
    edit(point.document, "x");
    DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::Now);
    ASSERT_EQ(next_status(point).note, note(RecoveryState::Written));
    std::filesystem::remove(checkpoint());
    DeltaJobSlot::post(point.handle, std::nullopt, JobFlag::Now);
    const auto status = next_status(point).note;
    // Must be an ASSERT: the next line dereferences the cause, which other states may lack.
    ASSERT_EQ(status.state, RecoveryState::NotUpdated);
    EXPECT_EQ(status.cause->io_error().kind, IoErrorKind::NotFound);
}

TEST_F(RecoveryPointTest, ClosingACleanDocumentLeavesOnlyTheLockFile)
{
    {
        auto point = open();
        // Nothing was ever written, so the removal has nothing to do and reports None, unlike the
        // removal of a checkpoint that has vanished.
        DeltaJobSlot::post(point.handle, std::nullopt, JobFlag::Now);
        EXPECT_EQ(next_status(point).note, note(RecoveryState::None));
    }
    EXPECT_FALSE(std::filesystem::exists(checkpoint()));
    EXPECT_TRUE(std::filesystem::exists(RecoveryPoint::lock_path(folder, std::filesystem::canonical(document_path))));
    EXPECT_EQ(read_file(document_path), "line one\nline two\n");
}

} // namespace
} // namespace scrivlet::engine
