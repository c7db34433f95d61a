/*
 * Tests saving a document over its own file in two stages: write_in_place_save turns a snapshot
 * into a temporary file, and publish_in_place_save moves that file over the target. Most tests
 * step between the stages, or make one of them fail, and then check the error, the bytes at the
 * path and that no temporary file is left. The document remembers the file it was read from as its
 * baseline, and a successful save must renew it or the next save would be refused. Plain copies
 * through write_tree_to_temp are covered too.
 */
#include "engine/storage/streamed_save.h"
#include "src/platform/durable_steps.h"
#include "src/platform/file_lock.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/durable_publication.h"
#include "tests/support/kill_at_random.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace scrivlet::engine {
namespace {

using testing::document_text;
using testing::read_file;
using testing::write_file;

class StreamedSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(path, "original text");
        // Opened only after the file is written, so the baseline describes these bytes; hence the
        // optional.
        document.emplace(testing::open_document(path));
    }

    void edit(std::uint64_t at, std::string_view text)
    {
        const std::array edits{TextEdit{at, at, text}};
        ASSERT_TRUE(document->apply_edits(edits));
    }

    tl::expected<void, EngineError> save()
    {
        // Runs both stages back to back; tests that interfere between them call the two functions
        // themselves.
        auto job = write_in_place_save(document->snapshot());
        if (!job)
            return tl::unexpected(job.error());
        return publish_in_place_save(*document, *job);
    }

    std::size_t files_in_folder() const
    {
        // Counts every entry, so 1 means that the document stands alone and no temporary file
        // remains.
        return std::size_t(
            std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
    }

    testing::TempDir dir;
    std::filesystem::path path = dir / "doc.txt";
    std::optional<EngineDocument> document;
};

TEST_F(StreamedSaveTest, SavesTwiceKeepingPermissionsAndTheOldPieces)
{
    ::chmod(path.c_str(), 0640);
    edit(0, "new ");
    {
        const platform::StepRecorder recorder;
        ASSERT_TRUE(save());
        EXPECT_TRUE(scrivlet::testing::published_durably(recorder.steps(), path));
    }
    EXPECT_EQ(read_file(path), "new original text");
    edit(0, ">");
    ASSERT_TRUE(save()) << "the second save identifies the file the first one wrote";
    EXPECT_EQ(read_file(path), ">new original text");

    struct stat info {};
    ::stat(path.c_str(), &info);
    // The temporary file replaces the target, so the mode 0640 has to be carried over to it.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(files_in_folder(), 1u);
    // The pieces still point into the replaced file, which stays readable.
    EXPECT_EQ(document_text(*document), ">new original text");
    // Undoes both insertions in turn, going back past the two saves to the text as first opened.
    ASSERT_TRUE(document->undo_redo(document->revision(), true));
    ASSERT_TRUE(document->undo_redo(document->revision(), true));
    EXPECT_EQ(document_text(*document), "original text");
}

TEST_F(StreamedSaveTest, LockedTargetIsLeftUntouched)
{
    edit(0, "x");
    auto job = write_in_place_save(document->snapshot());
    ASSERT_TRUE(job);
    // Holds the lock through a descriptor of its own, as another program would.
    platform::UniqueFd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(platform::try_lock_exclusive(other.get()));
    auto published = publish_in_place_save(*document, *job);
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().code(), EngineErrorCode::Io);
    // A busy lock is reported at once instead of being waited for.
    EXPECT_EQ(published.error().io_error().kind, IoErrorKind::WouldBlock);
    EXPECT_EQ(read_file(path), "original text");
    EXPECT_EQ(files_in_folder(), 1u);
    EXPECT_EQ(publish_in_place_save(*document, *job).error().code(), EngineErrorCode::SaveTargetChanged)
        << "the temporary file was already taken";
}

TEST_F(StreamedSaveTest, TouchedOrSwappedTargetIsRefused)
{
    edit(0, "x");
    auto job = write_in_place_save(document->snapshot());
    ASSERT_TRUE(job);
    // The change comes after the temporary file was written, so the publication itself must notice
    // it.
    testing::touch_later(path);
    EXPECT_EQ(publish_in_place_save(*document, *job).error().code(), EngineErrorCode::SaveTargetChanged);

    // A different file with the same size and time: only the inode differs.
    struct stat before {};
    ::stat(path.c_str(), &before);
    write_file(dir / "other", "original text");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, (dir / "other").c_str(), times, 0);
    std::filesystem::rename(dir / "other", path);
    EXPECT_EQ(save().error().code(), EngineErrorCode::SaveTargetChanged);
    EXPECT_EQ(read_file(path), "original text");
}

TEST_F(StreamedSaveTest, PoisonedPublicationLockRefusesThePublication)
{
    edit(0, "x");
    auto job = write_in_place_save(document->snapshot());
    ASSERT_TRUE(job);
    document->baseline()->publication.poison_for_testing();
    EXPECT_EQ(publish_in_place_save(*document, *job).error().code(), EngineErrorCode::SaveTargetChanged);
    // The temporary file is removed with its owner, so the folder count below is taken after the
    // reset.
    job.value().temp.reset();
    EXPECT_EQ(read_file(path), "original text");
    EXPECT_EQ(files_in_folder(), 1u);
}

TEST_F(StreamedSaveTest, ReadOnlyTargetIsRefusedBeforeWriting)
{
    ::chmod(path.c_str(), 0444);
    edit(0, "x");
    // Replacing a file needs write permission on the folder alone, so the read-only mode must be
    // checked explicitly; the move would not fail by itself.
    EXPECT_EQ(save().error().code(), EngineErrorCode::SaveRefused);
    EXPECT_EQ(files_in_folder(), 1u);
}

TEST_F(StreamedSaveTest, ChangedBackingFileStopsTheSave)
{
    edit(0, "x");
    testing::touch_later(path);
    // One change, two codes: checks and copies report the changed backing file, while a save in
    // place reports the changed target.
    EXPECT_EQ(check_save_target(*document).error().code(), EngineErrorCode::BackingFileChanged);
    EXPECT_EQ(write_tree_to_temp(*document, dir.path()).error().code(), EngineErrorCode::BackingFileChanged);
    EXPECT_EQ(save().error().code(), EngineErrorCode::SaveTargetChanged);
    EXPECT_EQ(files_in_folder(), 1u);
}

// Another program cut the file short: a copy says the original changed,
// before reading bytes that are no longer there, and writes nothing.
TEST_F(StreamedSaveTest, AShortenedBackingFileIsReportedAsChangedBeforeReading)
{
    edit(0, "x");
    ::truncate(path.c_str(), 3);
    // The opened file had 13 bytes and now has 3, so pieces pointing past the cut can no longer be
    // read.
    EXPECT_EQ(write_tree_to_temp(*document, dir.path()).error().code(), EngineErrorCode::BackingFileChanged);
    EXPECT_EQ(write_in_place_save(document->snapshot()).error().code(), EngineErrorCode::SaveTargetChanged);
    EXPECT_EQ(read_file(path), "ori");
    EXPECT_EQ(files_in_folder(), 1u);
}

// The background job puts the bytes on the disk; the publication on the UI
// thread then only moves the file, so a failed flush is the job's failure.
// A failed move keeps the old file; a failed folder flush after the move is
// still a failed save, since the new name may not survive a power cut.
TEST_F(StreamedSaveTest, AFailedFlushOrMoveFailsTheSave)
{
    edit(0, "x");
    {
        // The failure lasts as long as this object, so the scope limits it to the two writes here.
        const platform::FailingStep failing(platform::DurableStep::FileFlush, ENOSPC);
        const auto job = write_in_place_save(document->snapshot());
        ASSERT_FALSE(job);
        EXPECT_EQ(job.error().code(), EngineErrorCode::Io);
        EXPECT_FALSE(write_tree_to_temp(*document, dir.path()));
    }
    EXPECT_EQ(read_file(path), "original text");
    EXPECT_EQ(files_in_folder(), 1u);

    // The flush now works, so the job succeeds and the next failure hits the move alone.
    auto job = write_in_place_save(document->snapshot());
    ASSERT_TRUE(job);
    {
        const platform::FailingStep failing(platform::DurableStep::Move, ENOSPC);
        const auto published = publish_in_place_save(*document, *job);
        ASSERT_FALSE(published);
        EXPECT_EQ(published.error().code(), EngineErrorCode::Io);
    }
    EXPECT_EQ(read_file(path), "original text");
    EXPECT_EQ(files_in_folder(), 1u);

    // A failed publication has used up its temporary file, so a new job is needed.
    job = write_in_place_save(document->snapshot());
    ASSERT_TRUE(job);
    const platform::FailingStep failing(platform::DurableStep::FolderFlush, EIO);
    const auto published = publish_in_place_save(*document, *job);
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().code(), EngineErrorCode::Io);
    // The folder flush comes after the move, so the new bytes are in place although the save
    // reports failure.
    EXPECT_EQ(read_file(path), "xoriginal text");
    EXPECT_EQ(files_in_folder(), 1u);
    // The file there is no longer the one the document was read from, so
    // the document no longer claims it: no later save compares against it.
    EXPECT_EQ(document->baseline(), nullptr);
}

TEST_F(StreamedSaveTest, WriteTreeToTempMakesACopyAnywhere)
{
    // Offset 9 is just after "original ", between the two words.
    edit(9, "long ");
    std::filesystem::create_directory(dir / "copies");
    auto temp = write_tree_to_temp(*document, dir / "copies");
    ASSERT_TRUE(temp);
    // Publishing the copy goes to a path of the caller's choice and leaves the document's own file
    // alone.
    ASSERT_TRUE(temp->publish(dir / "copies" / "copy.txt"));
    EXPECT_EQ(read_file(dir / "copies" / "copy.txt"), "original long text");
    EXPECT_EQ(read_file(path), "original text");
}

TEST_F(StreamedSaveTest, KilledSaveLeavesTheOldOrTheNewFileAndNoTemporary)
{
    const std::string old_bytes(128 << 10, 'o');
    // The new text is 640 KiB against 128 KiB, so a partly written file would equal neither.
    const std::string new_bytes = std::string(512 << 10, 'n') + old_bytes;
    scrivlet::testing::expect_kill_leaves_old_or_new(path, old_bytes, new_bytes, [&] {
        // Whatever the file holds, the saved text is the new one.
        document.emplace(testing::open_document(path));
        // Replaces the whole text, from 0 to its present length, whichever version the last run
        // left behind.
        const std::array edits{TextEdit{0, document->length(), new_bytes}};
        return document->apply_edits(edits).has_value() && save().has_value();
    });
}

} // namespace
} // namespace scrivlet::engine
