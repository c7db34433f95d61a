/*
 * Covers the storage below the tree: the opened file, the append segments that hold typed text,
 * the naming of save targets and the reading of text ranges. Append offsets run on across
 * segments, so sealing one and adopting the next must leave old pieces readable at their old
 * offsets. The fixture assembles a Sources by hand from an opened file and a scratch file, while
 * the range reads go through a whole document. Failures are checked by their code, kind or
 * message.
 */
#include "engine/storage/ordinary_file.h"
#include "engine/storage/sources.h"
#include "engine/tree/tree_read.h"
#include "src/platform/positioned_io.h"
#include "tests/engine/engine_test_support.h"

#include <array>

#include <gtest/gtest.h>

namespace scrivlet::engine {
namespace {

using testing::write_file;

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(dir / "opened.txt", "opened");
        auto opened = open_ordinary_file(dir / "opened.txt");
        auto live = create_scratch_file();
        ASSERT_TRUE(opened && live);
        sources.opened = std::make_shared<BackingFile>(std::move(*opened));
        sources.live = std::make_shared<BackingFile>(std::move(*live));
        // Length and modification time as they were at opening; a later time on disk counts as a
        // change.
        sources.opened_len = 6;
        sources.opened_mtime = sources.opened->status()->modified_ns;
    }

    std::string read_append(std::uint64_t offset, std::size_t length)
    {
        // The offset counts over all append segments; the lookup turns it into a file and a
        // position inside that file.
        const auto at = append_segment_at(sources, offset, SourceKind::Append);
        std::string bytes(length, '\0');
        EXPECT_TRUE(read_backing_at(*at.file, at.offset, bytes.data(), length));
        return bytes;
    }

    testing::TempDir dir;
    Sources sources;
};

TEST_F(StorageTest, AppendsFollowEachOther)
{
    // Appending nothing succeeds but yields no piece, so no empty leaf can come of it.
    EXPECT_EQ(append_bytes(*sources.live, 0, "").value(), std::nullopt);
    EXPECT_EQ(append_bytes(*sources.live, 0, "0123456789").value(), (Piece{0, 10, SourceKind::Append}));
    // The second argument is where the segment starts, not where to write: it is 0 again, yet the
    // bytes land at 10, after the first append.
    EXPECT_EQ(append_bytes(*sources.live, 0, "abcde").value(), (Piece{10, 5, SourceKind::Append}));
    // Crosses the seam at 10: two bytes of the first append, two of the second.
    EXPECT_EQ(read_append(8, 4), "89ab");
    // A segment starting 3 below the largest 64-bit value has no room for five more bytes.
    EXPECT_EQ(append_bytes(*sources.live, ~0ull - 3, "abcde").error().code(), EngineErrorCode::Overflow);
}

TEST_F(StorageTest, AdoptedOutputBecomesTheLiveSegment)
{
    ASSERT_TRUE(append_bytes(*sources.live, 0, std::string(30, 'o')));
    auto output = create_scratch_file();
    ASSERT_TRUE(output);
    ASSERT_TRUE(platform::write_all(output->get(), std::string(100, 'n')));

    // An output of length 0 is not adopted, so even an empty descriptor is accepted and the live
    // segment stays.
    EXPECT_EQ(adopt_append_segment(sources, platform::UniqueFd(), 0).value(), std::nullopt);
    EXPECT_EQ(sources.live_start, 0u);
    EXPECT_TRUE(sources.sealed.empty());

    // The old segment ends at 30, so the adopted 100 bytes become offsets 30 to 129, and the old
    // one is kept as sealed under its start, 0.
    EXPECT_EQ(adopt_append_segment(sources, std::move(*output), 100).value(), (Piece{30, 100, SourceKind::Append}));
    EXPECT_EQ(sources.live_start, 30u);
    ASSERT_EQ(sources.sealed.size(), 1u);
    EXPECT_EQ(sources.sealed.begin()->first, 0u);
    EXPECT_EQ(read_append(29, 1), "o");
    EXPECT_EQ(read_append(30, 1), "n");
    // The next append follows the adopted bytes: 30 + 100 = 130.
    EXPECT_EQ(append_bytes(*sources.live, sources.live_start, "x").value(), (Piece{130, 1, SourceKind::Append}));
}

TEST_F(StorageTest, ShortReadsAndPoisonedLocksFail)
{
    char buffer[10];
    // The file has 6 bytes, so only 4 follow offset 2; a read that cannot fill the buffer is an
    // error, not a partial success.
    const auto short_read = read_backing_at(*sources.opened, 2, buffer, 10);
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error().message(), "failed to fill whole buffer");
    EXPECT_EQ(short_read.error().io_error().kind, IoErrorKind::UnexpectedEof);

    sources.opened->poison_for_testing();
    EXPECT_EQ(read_backing_at(*sources.opened, 0, buffer, 1).error().message(), "backing file lock poisoned");
    EXPECT_EQ(check_backing_unchanged(sources).error().message(), "backing file lock poisoned");
}

TEST_F(StorageTest, SameSizeNewTimeCountsAsChanged)
{
    EXPECT_TRUE(check_backing_unchanged(sources));
    testing::touch_later(dir / "opened.txt");
    EXPECT_EQ(check_backing_unchanged(sources).error().code(), EngineErrorCode::BackingFileChanged);
}

TEST(TargetNames, ResolveTheFolderButNotTheName)
{
    testing::TempDir dir;
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", dir / "alias");
    // Only the folder has to exist: x.txt was never created.
    EXPECT_EQ(check_target_name(dir / "alias" / "x.txt").value(), dir / "real" / "x.txt");
    EXPECT_EQ(check_target_name(dir / "alias" / "..").error().code(), EngineErrorCode::NotOrdinaryFile);
    EXPECT_EQ(check_target_name(dir / "real" / "").error().code(), EngineErrorCode::NotOrdinaryFile);
    // A missing folder cannot be resolved, which is an I/O error and not a bad name.
    EXPECT_EQ(check_target_name(dir / "missing" / "x.txt").error().code(), EngineErrorCode::Io);
    // Colons are ordinary name characters here.
    EXPECT_EQ(check_target_name(dir / "notes.txt:hidden").value(), dir / "notes.txt:hidden");
}

TEST(TreeReads, ReadRangeIntoRefusesAShortBuffer)
{
    testing::TempDir dir;
    write_file(dir / "doc.txt", "0123456789");
    auto document = testing::open_document(dir / "doc.txt");
    std::array<char, 4> buffer{};
    // The end is exclusive: 2 to 8 is six bytes for a buffer of four, while 2 to 6 below fits
    // exactly.
    auto result = read_range_into(document.root(), 2, 8, document.sources(), buffer);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "failed to write whole buffer");
    ASSERT_TRUE(read_range_into(document.root(), 2, 6, document.sources(), buffer));
    EXPECT_EQ(std::string_view(buffer.data(), 4), "2345");
}

// Keys typed one after another lie side by side in the append file and are
// read as one span; every range reads what the text holds, wherever the
// pieces meet.
TEST(TreeReads, ReadRangeIntoAcrossTypedPieces)
{
    testing::TempDir dir;
    write_file(dir / "doc.txt", "0123456789");
    auto document = testing::open_document(dir / "doc.txt");
    std::string model = "0123456789";
    auto edit = [&](std::uint64_t start, std::uint64_t end, std::string_view text) {
        const TextEdit change{start, end, text};
        // The same change is made to a plain string, which serves as the expected text.
        ASSERT_TRUE(document.apply_edits({&change, 1}));
        model.replace(start, end - start, text);
    };
    for (std::uint64_t i = 0; i < 6; ++i)
        edit(4 + i, 4 + i, std::string(1, char('a' + i))); // contiguous appends
    edit(2, 3, ""); // the opened file split again
    // The text is now "013abcdef456789", so this lands after "456": next to the typed letters in
    // the append file, but apart from them in the text.
    edit(12, 12, "XY"); // an append after a gap
    edit(6, 6, "z"); // inside the typed run
    // The text is "013abczdef456XY789", 18 bytes, small enough to try each start with each end,
    // empty ranges included.
    for (std::uint64_t start = 0; start <= model.size(); ++start) {
        for (std::uint64_t end = start; end <= model.size(); ++end) {
            std::string buffer(end - start, '\0');
            ASSERT_TRUE(read_range_into(document.root(), start, end, document.sources(), buffer));
            EXPECT_EQ(buffer, model.substr(start, end - start)) << start << ".." << end;
        }
    }
}

} // namespace
} // namespace scrivlet::engine
