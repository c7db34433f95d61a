#include "engine/recovery/recovery_point.h"
#include "src/platform/durable_steps.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/durable_publication.h"

#include <array>
#include <thread>

#include <gtest/gtest.h>

namespace scrivlet::engine {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

constexpr WriterTiming fast_timing{150ms, 600ms};

using Step = RecoveryOpenError::Step;

RecoveryNote note(RecoveryState state)
{
    return {state, std::nullopt};
}

RecoveryNote not_updated(EngineError cause)
{
    return {RecoveryState::NotUpdated, std::move(cause)};
}

std::string describe(const RecoveryOpenError& error)
{
    return "step " + std::to_string(int(error.step)) + ": "
        + (error.cause ? error.cause->message() : error.system.message());
}

class RecoveryPointTest : public ::testing::Test {
protected:
    void SetUp() override { write_file(document_path, "line one\nline two\n"); }

    OpenedRecoveryPoint open(WriterTiming timing = fast_timing)
    {
        auto opened = RecoveryPoint::open(document_path, folder, timing);
        if (!opened)
            throw std::runtime_error(describe(opened.error()));
        return std::move(*opened);
    }

    // Opening again succeeds once the writer thread of a dropped handle ended.
    OpenedRecoveryPoint open_after_release()
    {
        for (int attempt = 0; attempt < 200; ++attempt) {
            auto opened = RecoveryPoint::open(document_path, folder, fast_timing);
            if (opened)
                return std::move(*opened);
            if (opened.error().step != Step::LockBusy)
                throw std::runtime_error(describe(opened.error()));
            std::this_thread::sleep_for(10ms);
        }
        throw std::runtime_error("recovery lock never released");
    }

    static void edit(EngineDocument& document, std::string_view text)
    {
        const std::array edits{TextEdit{0, 0, text}};
        ASSERT_TRUE(document.apply_edits(edits));
    }

    static RecoveryStatus next_status(OpenedRecoveryPoint& point, std::chrono::milliseconds timeout = 3s)
    {
        auto status = point.statuses->receive_for(timeout);
        if (!status)
            throw std::runtime_error("no status from the writer");
        return *status;
    }

    std::filesystem::path checkpoint() const
    {
        return RecoveryPoint::checkpoint_path(folder, std::filesystem::canonical(document_path));
    }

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
        const platform::StepRecorder recorder;
        DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::Now);
        EXPECT_EQ(point.handle.status, note(RecoveryState::Pending));
        const auto status = next_status(point);
        EXPECT_EQ(status.note, note(RecoveryState::Written));
        EXPECT_EQ(status.request, 1u);
        EXPECT_TRUE(scrivlet::testing::published_durably(recorder.steps(), checkpoint()));

        auto second = RecoveryPoint::open(document_path, folder);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().step, Step::LockBusy);
    }
    EXPECT_TRUE(std::filesystem::exists(checkpoint()));
    EXPECT_EQ(checkpoint().filename().string().size(), 64u + 7u);

    auto reopened = open_after_release();
    EXPECT_TRUE(reopened.replayed);
    EXPECT_EQ(reopened.handle.status, note(RecoveryState::Restored));
    EXPECT_EQ(testing::document_text(reopened.document), expected);
    EXPECT_EQ(reopened.document.revision(), 1u);
    EXPECT_EQ(read_file(document_path), "line one\nline two\n");

    // A replayed checkpoint counts as the writer's own: removing it works.
    DeltaJobSlot::post(reopened.handle, std::nullopt, JobFlag::Now);
    EXPECT_EQ(next_status(reopened).note, note(RecoveryState::None));
    EXPECT_FALSE(std::filesystem::exists(checkpoint()));
}

TEST_F(RecoveryPointTest, ABurstIsWrittenOnceAfterTheQuietPeriod)
{
    auto point = open(WriterTiming{});
    edit(point.document, "a");
    DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::AfterQuiet);
    std::this_thread::sleep_for(100ms);
    edit(point.document, "b");
    const auto second_post = std::chrono::steady_clock::now();
    DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::AfterQuiet);
    const auto status = next_status(point);
    const auto waited = std::chrono::steady_clock::now() - second_post;
    EXPECT_EQ(status.request, 2u);
    EXPECT_EQ(status.note, note(RecoveryState::Written));
    EXPECT_GE(waited, 800ms);
    EXPECT_LT(waited, 3s);
    EXPECT_FALSE(point.statuses->receive_for(200ms)) << "the first snapshot was dropped";
}

TEST_F(RecoveryPointTest, SteadyPostingIsWrittenAtTheLongestWait)
{
    // A quiet period far above the posting interval, so that a busy machine
    // stalling one iteration does not end the burst early.
    constexpr WriterTiming timing{500ms, 1500ms};
    auto point = open(timing);
    const auto start = std::chrono::steady_clock::now();
    std::optional<RecoveryStatus> status;
    // Posts come far more often than the quiet period, so only the longest wait ends the burst.
    for (int i = 0; i < 400 && !status; ++i) {
        edit(point.document, "x");
        DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::AfterQuiet);
        status = point.statuses->receive_for(20ms);
    }
    ASSERT_TRUE(status);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, timing.longest);
    EXPECT_LT(waited, timing.longest + 3s);
    EXPECT_EQ(status->note, note(RecoveryState::Written));
}

TEST_F(RecoveryPointTest, DroppingTheHandleWritesTheHeldJobAndEndsTheWriter)
{
    std::string expected;
    {
        auto point = open(WriterTiming{});
        edit(point.document, "last words ");
        expected = testing::document_text(point.document);
        DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::AfterQuiet);
    }
    // No retry: the writer has finished and released the lock by now.
    auto reopened = RecoveryPoint::open(document_path, folder, fast_timing);
    ASSERT_TRUE(reopened) << describe(reopened.error());
    EXPECT_TRUE(reopened->replayed);
    EXPECT_EQ(testing::document_text(reopened->document), expected);
}

TEST_F(RecoveryPointTest, AnImmediatePostReplacesTheHeldJob)
{
    auto point = open(WriterTiming{});
    edit(point.document, "a");
    DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::AfterQuiet);
    std::this_thread::sleep_for(50ms);
    const auto posted = std::chrono::steady_clock::now();
    DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::Now);
    const auto status = next_status(point);
    EXPECT_LT(std::chrono::steady_clock::now() - posted, 800ms) << "not held for the quiet period";
    EXPECT_EQ(status.request, 2u);
}

TEST_F(RecoveryPointTest, DamagedOrOutdatedCheckpointsRefuseTheOpen)
{
    {
        auto point = open();
        edit(point.document, "x");
        DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::Now);
        next_status(point);
    }
    const auto good = read_file(checkpoint());
    auto damaged = good;
    damaged[60] ^= 1;
    write_file(checkpoint(), damaged);
    std::this_thread::sleep_for(50ms);
    RecoveryOpenError error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        error = RecoveryPoint::open(document_path, folder).error();
        if (error.step != Step::LockBusy)
            break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(error.step, Step::Replay);
    EXPECT_EQ(error.cause, EngineError::io(IoError::invalid_checkpoint()));
    EXPECT_EQ(read_file(checkpoint()), damaged);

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
    std::filesystem::rename(dir / "foreign", checkpoint());
    DeltaJobSlot::post(point.handle, point.document.snapshot(), JobFlag::Now);
    EXPECT_EQ(next_status(point).note, not_updated(EngineError::io(IoError::invalid_checkpoint())));
    EXPECT_EQ(read_file(checkpoint()), "not a checkpoint at all, but longer than thirty-two bytes");

    DeltaJobSlot::post(point.handle, std::nullopt, JobFlag::Now);
    EXPECT_EQ(next_status(point).note, not_updated(EngineError::save_target_changed()));
    EXPECT_TRUE(std::filesystem::exists(checkpoint()));
}

// The checkpoints hold unsaved text: their folder is the user's alone, also
// when it was there before, wider.
TEST_F(RecoveryPointTest, TheRecoveryFolderIsPrivate)
{
    for (const bool existed : {false, true}) {
        std::filesystem::remove_all(folder);
        if (existed) {
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms(0755));
        }
        {
            auto point = open_after_release();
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
    ASSERT_EQ(status.state, RecoveryState::NotUpdated);
    EXPECT_EQ(status.cause->io_error().kind, IoErrorKind::NotFound);
}

TEST_F(RecoveryPointTest, ClosingACleanDocumentLeavesOnlyTheLockFile)
{
    {
        auto point = open();
        DeltaJobSlot::post(point.handle, std::nullopt, JobFlag::Now);
        EXPECT_EQ(next_status(point).note, note(RecoveryState::None));
    }
    EXPECT_FALSE(std::filesystem::exists(checkpoint()));
    EXPECT_TRUE(std::filesystem::exists(RecoveryPoint::lock_path(folder, std::filesystem::canonical(document_path))));
    EXPECT_EQ(read_file(document_path), "line one\nline two\n");
}

} // namespace
} // namespace scrivlet::engine
