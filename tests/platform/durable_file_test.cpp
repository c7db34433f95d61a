/*
 * Checks how files are put in place, by a rename or by publishing a temporary file, and what
 * remains when a step fails on the way. Each test has a folder of its own, emptied before and
 * removed after, so counting its entries shows whether a temporary file was left. Failures are set
 * up with a FailingStep just before the call under test, after the files have been written. The
 * last test records the steps instead of breaking them.
 */
#include "src/platform/durable_file.h"
#include "src/platform/durable_steps.h"
#include "src/platform/positioned_io.h"
#include "src/platform/temp_file.h"
#include "tests/support/durable_publication.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace scrivlet::platform;

namespace {

class DurableFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test runs going on at the same time apart. The removal that follows
        // clears what an ended process with the same id may have left.
        dir_ = fs::temp_directory_path() / ("scrivlet-durable-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The stream is a temporary, so the file is flushed and closed by the end of the statement,
    // before the code under test sees it. Existing content is replaced.
    void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    std::string read(const fs::path& path)
    {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Counts directory entries under whatever name, so a leftover temporary file is included. A
    // default-constructed iterator marks the end.
    std::size_t files() const
    {
        return std::size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(DurableFileTest, RenameReplaceOverwritesTarget)
{
    write(dir_ / "a", "new");
    write(dir_ / "b", "old");
    ASSERT_TRUE(rename_replace(dir_ / "a", dir_ / "b"));
    EXPECT_EQ(read(dir_ / "b"), "new");
    EXPECT_FALSE(fs::exists(dir_ / "a"));
}

TEST_F(DurableFileTest, RenameNoReplaceRefusesExistingTarget)
{
    write(dir_ / "a", "new");
    write(dir_ / "b", "old");
    EXPECT_FALSE(rename_no_replace(dir_ / "a", dir_ / "b"));
    EXPECT_EQ(read(dir_ / "b"), "old");
    EXPECT_TRUE(fs::exists(dir_ / "a"));

    ASSERT_TRUE(rename_no_replace(dir_ / "a", dir_ / "c"));
    EXPECT_EQ(read(dir_ / "c"), "new");
}

TEST_F(DurableFileTest, FlushDirectoryReportsMissingFolder)
{
    const auto result = flush_directory(dir_ / "missing");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::errc::no_such_file_or_directory);
}

// A full or failing disk at each step of putting a new file in place: the
// failure is reported, and up to the move the old file stays as it was.
struct FailingStepCase {
    const char* name;
    DurableStep step;
    // False for the folder flush, because the new content already has the target's name by then. A
    // reported failure therefore does not prove that the target is unchanged.
    bool old_file_kept;
};

const FailingStepCase failing_step_cases[] = {
    {"file flush", DurableStep::FileFlush, true},
    {"move", DurableStep::Move, true},
    {"folder flush", DurableStep::FolderFlush, false},
};

TEST_F(DurableFileTest, APublicationReportsEachFailingStep)
{
    for (const auto& [name, step, old_file_kept] : failing_step_cases) {
        SCOPED_TRACE(name);
        for (const auto naming : {TempFile::Naming::UnnamedWherePossible, TempFile::Naming::Named}) {
            // Written again on each pass, since the folder flush case leaves "new" behind.
            write(dir_ / "doc", "old");
            auto temp = TempFile::create_in(dir_, 0600, naming);
            ASSERT_TRUE(temp);
            ASSERT_TRUE(write_all(temp->fd(), std::string_view("new")));
            const FailingStep failing(step, ENOSPC);
            const auto published = temp->publish(dir_ / "doc");
            ASSERT_FALSE(published);
            EXPECT_EQ(published.error(), std::errc::no_space_on_device);
            EXPECT_EQ(read(dir_ / "doc"), old_file_kept ? "old" : "new");
            // The temporary object is still alive here, so publish itself must have removed any
            // name it had, without waiting for the destructor.
            EXPECT_EQ(files(), 1u) << "no temporary file remains";
        }
    }
}

TEST_F(DurableFileTest, ANewFileThatFailsBeforeItsMoveLeavesNothing)
{
    // The folder flush is left out: by then the file already stands under its final name.
    for (const auto step : {DurableStep::FileFlush, DurableStep::Move}) {
        auto temp = TempFile::create_in(dir_);
        ASSERT_TRUE(temp);
        ASSERT_TRUE(write_all(temp->fd(), std::string_view("new")));
        const FailingStep failing(step, EIO);
        EXPECT_FALSE(temp->publish(dir_ / "fresh", TempFile::Placement::NoReplace));
        EXPECT_FALSE(fs::exists(dir_ / "fresh"));
        EXPECT_EQ(files(), 0u);
    }
}

TEST_F(DurableFileTest, RenamesReportAFailedMoveOrFolderFlush)
{
    for (const auto& [name, step, old_file_kept] : failing_step_cases) {
        if (step == DurableStep::FileFlush)
            continue;
        SCOPED_TRACE(name);
        write(dir_ / "a", "new");
        write(dir_ / "b", "old");
        // Stays in force for both renames below, so the step has to fail each time it is reached.
        const FailingStep failing(step, EIO);
        const auto replaced = rename_replace(dir_ / "a", dir_ / "b");
        ASSERT_FALSE(replaced);
        EXPECT_EQ(replaced.error(), std::errc::io_error);
        EXPECT_EQ(read(dir_ / "b"), old_file_kept ? "old" : "new");

        write(dir_ / "c", "moved");
        EXPECT_FALSE(rename_no_replace(dir_ / "c", dir_ / "d"));
        // After a failed move c is still there. After a failed folder flush it has already become
        // d, although the call reports an error.
        EXPECT_EQ(fs::exists(dir_ / "c"), old_file_kept);
        // The next pass needs an empty folder: a d left behind would make rename_no_replace refuse
        // for another reason.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
}

} // namespace

// A publication flushes the file, moves it and flushes the folder, in that
// order, for every way of naming and placing the file.
TEST_F(DurableFileTest, EveryPublicationFlushesMovesAndFlushesTheFolder)
{
    for (const auto naming : {TempFile::Naming::UnnamedWherePossible, TempFile::Naming::Named}) {
        for (const auto placement : {TempFile::Placement::Replace, TempFile::Placement::NoReplace}) {
            // The NoReplace passes need a free name, and the pass before has left a file there. On
            // the first pass there is nothing to remove, which is no error.
            fs::remove(dir_ / "doc");
            auto temp = TempFile::create_in(dir_, 0600, naming);
            ASSERT_TRUE(temp);
            ASSERT_TRUE(write_all(temp->fd(), std::string_view("new")));
            // Created after the write, so that it sees only the steps of publish.
            const StepRecorder recorder;
            ASSERT_TRUE(temp->publish(dir_ / "doc", placement));
            EXPECT_TRUE(scrivlet::testing::published_durably(recorder.steps(), dir_ / "doc"));
        }
    }
}
