/*
 * Queues backup writes and discards on a BackupWriter in a temporary profile, then checks the
 * bytes left in the backup copy and in the user's own file. write(), discard() and discard_later()
 * are followed by finish_background_work(), because their effect on disk may come later;
 * keep_now() is checked as soon as it returns. An autosave goes through write() too, with a target
 * that names the file and the version it is expected to have. The writer remembers what it last
 * put in the copy and which version an autosave left, so the order of calls within a test matters.
 */
#include "src/document/backup_writer.h"

#include "src/io/file/write_text_file.h"
#include "src/util/profile_dirs.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QObject>

#include <fstream>

namespace fs = std::filesystem;
using namespace scrivlet;
using scrivlet::test::finish_background_work;
using scrivlet::test::run_delayed_work_now;

namespace {

std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class BackupWriterTest : public ::testing::Test {
protected:
    fs::path copy() const { return backup_path(folder_, id_); }
    fs::path file() const { return profile_.root() / "note.md"; }

    test::TemporaryProfile profile_{"backup-writer"};
    fs::path folder_ = profile_.root() / "backups";
    std::string id_ = "5d1f0c3e-8a4b-4f5e-9c2d-1a2b3c4d5e6f";
    QObject owner_;
    // Members are built in this order and destroyed in reverse: folder_ needs profile_, and the
    // writer needs owner_ and folder_, so it must stay last.
    BackupWriter writer_{&owner_, folder_};
};

} // namespace

TEST_F(BackupWriterTest, AWriteKeepsTheTextAndAnAutosaveMovesItIntoTheFile)
{
    writer_.write(TextSnapshot(std::string("draft\n")), id_, std::nullopt,
        [](const TextSnapshot&, const platform::FileStatus&) { ADD_FAILURE() << "no autosave was asked for"; });
    finish_background_work();
    EXPECT_EQ(read_bytes(copy()), "draft\n");

    const auto first = write_text_file(file(), "a\n", TextEncoding::utf8(), true, std::nullopt);
    ASSERT_TRUE(first);
    std::optional<std::string> autosaved;
    // The true in the target asks for CRLF line ends: the 8 bytes of "one\ntwo\n" become 10 on
    // disk, while the callback still receives the text with plain "\n".
    writer_.write(TextSnapshot(std::string("one\ntwo\n")), id_,
        AutosaveTarget{file(), TextEncoding::utf8(), true, first->version},
        [&](const TextSnapshot& text, const platform::FileStatus&) { autosaved = text.flatten(); });
    finish_background_work();
    EXPECT_EQ(autosaved, "one\ntwo\n");
    EXPECT_EQ(read_bytes(file()), "one\r\ntwo\r\n");
    EXPECT_FALSE(fs::exists(copy()));
    // The next save compares the file with the autosave's version, once.
    EXPECT_TRUE(writer_.take_autosaved_version());
    EXPECT_FALSE(writer_.take_autosaved_version());
}

TEST_F(BackupWriterTest, AnAutosaveLeavesAFileAnotherProgramChangedAndKeepsTheCopy)
{
    const auto first = write_text_file(file(), "a\n", TextEncoding::utf8(), false, std::nullopt);
    ASSERT_TRUE(first);
    // The temporary stream closes at the end of this statement, so the file already differs from
    // first->version when the autosave compares them.
    std::ofstream(file(), std::ios::binary | std::ios::app) << "theirs\n";
    bool autosaved = false;
    writer_.write(TextSnapshot(std::string("mine\n")), id_,
        AutosaveTarget{file(), TextEncoding::utf8(), false, first->version},
        [&](const TextSnapshot&, const platform::FileStatus&) { autosaved = true; });
    finish_background_work();
    EXPECT_FALSE(autosaved);
    EXPECT_EQ(read_bytes(file()), "a\ntheirs\n");
    EXPECT_EQ(read_bytes(copy()), "mine\n");
}

// Whatever order the wishes for the copy were made in, the newest holds
// once the writes are done.
TEST_F(BackupWriterTest, TheNewestWishForTheCopyWins)
{
    const auto no_autosave = [](const TextSnapshot&, const platform::FileStatus&) {};
    writer_.write(TextSnapshot(std::string("old\n")), id_, std::nullopt, no_autosave);
    // Asked for while the write of "old" may still be pending, so the discard has to win over a
    // write that was queued before it.
    writer_.discard_later(id_);
    finish_background_work();
    EXPECT_FALSE(fs::exists(copy()));

    writer_.discard_later(id_);
    ASSERT_TRUE(writer_.keep_now(id_, "kept\n", TextSnapshot(std::string("kept\n"))));
    finish_background_work();
    EXPECT_EQ(read_bytes(copy()), "kept\n");

    writer_.write(TextSnapshot(std::string("later\n")), id_, std::nullopt, no_autosave);
    writer_.discard(id_);
    finish_background_work();
    EXPECT_FALSE(fs::exists(copy()));
}

// A copy known to hold the bytes is not written again; another text is.
TEST_F(BackupWriterTest, KeepingTheSameTextAgainWritesNothing)
{
    ASSERT_TRUE(writer_.keep_now(id_, "same\n", TextSnapshot(std::string("same\n"))));
    // Overwrites the copy behind the writer's back. If "touched" survives the next keep_now, the
    // call went by what the writer remembers having written and left the disk alone.
    std::ofstream(copy(), std::ios::binary) << "touched";
    ASSERT_TRUE(writer_.keep_now(id_, "same\n", TextSnapshot(std::string("same\n"))));
    EXPECT_EQ(read_bytes(copy()), "touched");
    ASSERT_TRUE(writer_.keep_now(id_, "other\n", TextSnapshot(std::string("other\n"))));
    EXPECT_EQ(read_bytes(copy()), "other\n");
}

TEST_F(BackupWriterTest, ASettledWriterRunsNoPassScheduledBefore)
{
    int passes = 0;
    writer_.schedule([&] { ++passes; });
    run_delayed_work_now(owner_);
    EXPECT_EQ(passes, 1);
    writer_.schedule([&] { ++passes; });
    // Drops the pass scheduled just above, so running the delayed work leaves the count at 1.
    writer_.settle();
    run_delayed_work_now(owner_);
    EXPECT_EQ(passes, 1);
}
