/*
 * Follows a bulk job from an open document to its output file. A snapshot first copies the text of
 * one revision into a scratch file, chunk reads then look at that copy through bounded windows,
 * and a writer charges its bytes to a scratch budget while it fills the output. The last tests run
 * whole jobs on such snapshots and check the count, the changed flag and the output handed back.
 * Sizes are chosen around the 64 KiB chunk edge and the scratch limit, where results turn.
 */
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bulk_test_support.h"
#include "engine/bulk/bulk_chunk.h"
#include "engine/bulk/bulk_job.h"
#include "engine/bulk/bulk_writer.h"
#include "engine/storage/engine_document.h"

namespace scrivlet::engine {
namespace {

using testing::read_whole;
using testing::run_on_text;
using testing::snapshot_of;

// Each call writes the same name, doc.txt, so a test that needs several documents gives each its
// own folder.
EngineDocument open_text(const testing::ScratchFolder& folder, std::string_view text)
{
    auto document = open_engine_storage(folder.write("doc.txt", text));
    EXPECT_TRUE(document);
    return std::move(*document);
}

TEST(BulkSnapshot, CopiesTheTextOfTheRevisionAndKeepsItsIdentity)
{
    testing::ScratchFolder folder;
    auto document = open_text(folder, "hello world");
    const TextEdit edit{0, 5, "goodbye"};
    ASSERT_TRUE(document.apply_edits({&edit, 1}));
    auto snapshot = capture_bulk_snapshot(document.snapshot(), {});
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(read_whole(snapshot->copy_file.get()), "goodbye world");
    // "goodbye" has 7 bytes and " world" 6, while the text first written had 11, so the length
    // follows the edit.
    EXPECT_EQ(snapshot->length, 13u);
    EXPECT_EQ(snapshot->revision, document.revision());
    EXPECT_EQ(snapshot->token, document.token());
    // The defaults are 64 GiB of scratch space and 4 MiB for run_bytes.
    EXPECT_EQ(snapshot->scratch_limit, 68'719'476'736u);
    EXPECT_EQ(snapshot->run_bytes, 4'194'304u);
}

TEST(BulkSnapshot, AcceptsACharacterSplitAcrossCopyStepsButNotAnUnfinishedOne)
{
    testing::ScratchFolder folder;
    // The euro sign starts at offset 65535, the last byte of the first 64 KiB, and its other two
    // bytes lie beyond it. A check made step by step has to carry the begun character over.
    const std::string split = std::string(65535, 'a') + "\xE2\x82\xAC" + "b";
    EXPECT_TRUE(capture_bulk_snapshot(open_text(folder, split), {}));

    testing::ScratchFolder other;
    // Here the text ends after two of three bytes, which can be told from a split character only
    // once the end is reached.
    auto unfinished = capture_bulk_snapshot(open_text(other, "abc\xE2\x82"), {});
    ASSERT_FALSE(unfinished);
    EXPECT_EQ(unfinished.error().message(), "edit requires a valid UTF-8 source");

    testing::ScratchFolder third;
    EXPECT_FALSE(capture_bulk_snapshot(open_text(third, "a\xFFz"), {}));
}

TEST(BulkSnapshot, RefusesTextsOverTheScratchLimitBeforeCopying)
{
    testing::ScratchFolder folder;
    auto path = folder.write("huge.txt", "");
    // A sparse file: nothing is read before the refusal.
    ASSERT_EQ(::truncate(path.c_str(), off_t(bulk_scratch_limit + 1)), 0);
    // Opened only after the file has grown, so the document has the large length; open_text would
    // open it too early.
    auto document = open_engine_storage(path);
    ASSERT_TRUE(document);
    auto snapshot = capture_bulk_snapshot(*document, {});
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error().kind(), BulkErrorCode::ScratchLimit);
}

TEST(BulkSnapshot, StopsWhenCancelledOrWhenTheFileChanged)
{
    testing::ScratchFolder folder;
    auto document = open_text(folder, "text");
    auto cancelled = capture_bulk_snapshot(document, testing::stopped_token());
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message(), "bulk job cancelled");

    auto path = document.path();
    // The contents stay the same, so the modification time alone must give the change away. Five
    // whole seconds make the step visible even where the file system keeps coarse times.
    auto later = std::filesystem::last_write_time(path) + std::chrono::seconds(5);
    std::filesystem::last_write_time(path, later);
    auto changed = capture_bulk_snapshot(document, {});
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "original backing file changed; reopen instead of using these pieces");
}

TEST(BulkChunk, WindowsCoverOneChunkWithFourBytesOfMargin)
{
    const auto snapshot = snapshot_of(std::string(200000, 'x'));
    struct Expected {
        std::uint64_t position, base, size, index;
    };
    // Position 65536 begins chunk 1, so its window starts 4 bytes earlier and holds 4 + 65536 + 4
    // bytes. The first chunk has no left margin, and the last window stops at the end of the text:
    // 200000 - 196604 = 3396. Position 200000 is the end itself, a valid request whose index
    // equals the size.
    for (const auto& e : {Expected{65536, 65532, 65544, 4}, Expected{0, 0, 65540, 0},
             Expected{200000, 196604, 3396, 3396}, Expected{131071, 65532, 65544, 65539}}) {
        // A fresh cache for each case, because 65536 and 131071 share a window and the second
        // could otherwise be answered from the first.
        BulkChunkCache cache;
        auto view = read_bulk_chunk(cache, snapshot, e.position);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->base, e.base) << e.position;
        EXPECT_EQ(view->size, e.size) << e.position;
        EXPECT_EQ(view->index, e.index) << e.position;
    }
}

TEST(BulkChunk, AShortCopyFailsWithTheEndOfFileText)
{
    auto snapshot = snapshot_of("short");
    snapshot.length = 10; // claims more than the copy holds
    BulkChunkCache cache;
    auto view = read_bulk_chunk(cache, snapshot, 0);
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().message(), "failed to fill whole buffer");
}

TEST(ScratchBudget, ChargesUpToTheLimitAndNoFurther)
{
    constexpr std::uint64_t gib = 1024ull * 1024 * 1024;
    // 40 GiB are already used, so a charge of 24 GiB lands exactly on the limit and still passes.
    ScratchBudget budget{40 * gib, 64 * gib};
    EXPECT_TRUE(budget.charge(24 * gib));
    auto over = budget.charge(1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "bulk scratch disk limit exceeded");
    // Added to 64 GiB this wraps round to one byte below the limit, so a plain sum would let it
    // through.
    EXPECT_FALSE(budget.charge(UINT64_MAX));
    EXPECT_EQ(budget.used, 64 * gib);
}

TEST(BulkWriter, ChargesBeforeWritingAndGivesTheChargeBackWhenDropped)
{
    auto file = create_scratch_file();
    ASSERT_TRUE(file);
    // Taken before the move, since the writer owns the file from then on.
    const int fd = file->get();
    ScratchBudget budget{100, 110};
    {
        BulkWriter writer(std::move(*file), budget);
        EXPECT_TRUE(writer.write_limited("0123456789"));
        EXPECT_FALSE(writer.write_limited("x"));
        // The refused byte counts neither as written nor as charged, so both totals stay as the
        // first write left them.
        EXPECT_EQ(writer.written(), 10u);
        EXPECT_EQ(budget.used, 110u);
        auto length = writer.finish_bulk_output();
        ASSERT_TRUE(length);
        EXPECT_EQ(*length, 10u);
        EXPECT_EQ(read_whole(fd), "0123456789");
    }
    EXPECT_EQ(budget.used, 100u);
}

TEST(RunBulkJob, AnEmptyTextGivesAnUnchangedEmptyOutput)
{
    auto result = run_bulk_job(snapshot_of(""), ReplaceLiteral{"a", "b"});
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->changed);
    EXPECT_EQ(result->count, 0u);
    EXPECT_EQ(result->output_length, 0u);
    EXPECT_FALSE(result->output.valid());
}

TEST(RunBulkJob, AnOutputEqualToTheCopyIsUnchangedAndClosed)
{
    auto result = run_bulk_job(snapshot_of("banana"), ReplaceLiteral{"a", "a"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->count, 3u);
    // Three matches were replaced, yet the flag is false: it depends on the resulting bytes, not
    // on the match count.
    EXPECT_FALSE(result->changed);
    EXPECT_FALSE(result->output.valid());
}

TEST(RunBulkJob, AnOutputOfTheSameLengthButOtherBytesIsChanged)
{
    auto snapshot = snapshot_of("banana");
    // Kept aside because the job consumes the snapshot.
    auto token = snapshot.token;
    snapshot.revision = 7;
    auto result = run_bulk_job(std::move(snapshot), ReplaceLiteral{"a", "o"});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->changed);
    EXPECT_EQ(result->count, 3u);
    EXPECT_EQ(result->revision, 7u);
    EXPECT_EQ(result->token, token);
    // The caller gets the output positioned at its start. This is checked before read_whole uses
    // the descriptor.
    EXPECT_EQ(::lseek(result->output.get(), 0, SEEK_CUR), 0);
    EXPECT_EQ(read_whole(result->output.get()), "bonono");
}

TEST(RunBulkJob, ACancelledSnapshotStartsNothing)
{
    for (const BulkRequest& request :
        {BulkRequest(ReplaceLiteral{"t", "x"}), BulkRequest(SortLines{0}), BulkRequest(DedupLines{})}) {
        auto copy = snapshot_of("text");
        copy.cancel_flag = testing::stopped_token();
        auto result = run_bulk_job(std::move(copy), request);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), BulkErrorCode::Cancelled);
    }
}

TEST(RunBulkJob, OutputsThatOutgrowTheScratchLimitFail)
{
    auto snapshot = snapshot_of(std::string(1000, 'a'));
    // Doubling each letter needs 2000 bytes, over 1500 even if the copy's own 1000 were not
    // counted.
    snapshot.scratch_limit = 1500;
    auto result = run_bulk_job(std::move(snapshot), ReplaceLiteral{"a", "aa"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), BulkErrorCode::ScratchLimit);
}

} // namespace
} // namespace scrivlet::engine
