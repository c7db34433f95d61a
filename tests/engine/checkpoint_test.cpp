/*
 * Checks checkpoints from both ends: the file's bytes are decoded here without the engine's
 * reader, and replayed text is compared with the edited document. The fixture edits a 100-byte
 * file, writes a checkpoint beside it, and reads that back or replays it onto a freshly opened
 * document. Record sizes and offsets are restated by hand, so a change of format has to be made
 * here too. The last test needs no files and checks how base ranges are gathered from a tree.
 */
#include "engine/storage/checkpoint.h"
#include "engine/storage/streamed_save.h"
#include "tests/engine/engine_test_support.h"

#include <array>
#include <fcntl.h>
#include <vector>

#include <gtest/gtest.h>

namespace scrivlet::engine {
namespace {

using testing::read_file;
using testing::write_file;

struct Record {
    RecordTag tag;
    std::uint64_t length;
    std::uint64_t offset; // COPY only
    std::string bytes; // LITERAL only

    bool operator==(const Record&) const = default;
};

// Least significant byte first: 03 01 and six zeros give 1 * 256 + 3 = 259. The cast to unsigned
// char keeps bytes from 0x80 up from being sign-extended.
std::uint64_t u64_at(const std::string& bytes, std::size_t at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string u64_bytes(std::uint64_t value)
{
    std::string out;
    for (int i = 0; i < 8; ++i)
        out.push_back(char(value >> (8 * i)));
    return out;
}

// Walks the records between header and trailer: a copy takes 1 + 8 + 8 = 17 bytes, a literal 1 + 8
// + its length. Needs a complete file, since the trailer size is subtracted from an unsigned
// length.
std::vector<Record> records_of(const std::string& file)
{
    std::vector<Record> records;
    std::size_t at = checkpoint_header_size;
    while (at < file.size() - checkpoint_trailer_size) {
        const auto tag = RecordTag(file[at]);
        const auto length = u64_at(file, at + 1);
        if (tag == RecordTag::Copy) {
            records.push_back({tag, length, u64_at(file, at + 9), {}});
            at += 17;
        } else {
            records.push_back({tag, length, 0, file.substr(at + 9, length)});
            at += 9 + length;
        }
    }
    return records;
}

Record copy(std::uint64_t length, std::uint64_t offset)
{
    return {RecordTag::Copy, length, offset, {}};
}

class CheckpointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text.push_back(char('a' + i % 26));
        write_file(path, text);
        document.emplace(testing::open_document(path));
    }

    void edit(std::uint64_t start, std::uint64_t end, std::string_view text)
    {
        const std::array edits{TextEdit{start, end, text}};
        ASSERT_TRUE(document->apply_edits(edits));
    }

    std::string checkpoint()
    {
        testing::write_checkpoint_file(*document, checkpoint_path);
        return read_file(checkpoint_path);
    }

    // A checkpoint with the right header and trailer around hand-made records.
    void write_crafted(std::uint64_t total, const std::string& records)
    {
        auto fingerprint = document_fingerprint(*document);
        ASSERT_TRUE(fingerprint);
        std::string file = std::string(checkpoint_magic) + char(checkpoint_version);
        file.append(reinterpret_cast<const char*>(fingerprint->data()), 32);
        file += u64_bytes(total) + records;
        // Hashes everything written so far, so the trailer matches and what is wrong lies in the
        // records or the total.
        const auto trailer = sha256(file);
        file.append(reinterpret_cast<const char*>(trailer.data()), 32);
        write_file(checkpoint_path, file);
    }

    EngineError replay_error()
    {
        auto replayed = testing::replayed_text(path, checkpoint_path);
        EXPECT_FALSE(replayed);
        // A replay that succeeds has already failed the test above; overflow merely differs from
        // the errors the callers expect.
        return replayed ? EngineError::overflow() : replayed.error();
    }

    // Declared first because both paths are built from it, and destroyed last, after the document
    // is gone.
    testing::TempDir dir;
    std::filesystem::path path = dir / "doc.txt";
    std::filesystem::path checkpoint_path = dir / "doc.svdiff";
    std::optional<EngineDocument> document;
};

TEST_F(CheckpointTest, UneditedDocumentIsOneCopy)
{
    const auto file = checkpoint();
    // 7 magic + 1 version + 32 fingerprint + 8 total + 17 for one copy + 32 trailer = 97, which
    // puts the total at byte 40.
    EXPECT_EQ(file.size(), 97u);
    EXPECT_EQ(file.substr(0, 8), std::string("SVDELTA\x01"));
    EXPECT_EQ(u64_at(file, 40), 100u);
    EXPECT_EQ(records_of(file), std::vector<Record>{copy(100, 0)});
}

TEST_F(CheckpointTest, InsertionAndDeletionRecords)
{
    edit(10, 10, "XYZ");
    EXPECT_EQ(
        records_of(checkpoint()), (std::vector<Record>{copy(10, 0), {RecordTag::Literal, 3, 0, "XYZ"}, copy(90, 10)}));
    // The insertion made revision 1, which undo has to name. The deletion then starts from the
    // original 100 bytes and shows as a gap, 10..20, between two copies.
    ASSERT_TRUE(document->undo_redo(1, true));
    edit(10, 20, "");
    EXPECT_EQ(records_of(checkpoint()), (std::vector<Record>{copy(10, 0), copy(80, 20)}));
    EXPECT_EQ(testing::replayed_text(path, checkpoint_path).value(), read_file(path).erase(10, 10));
}

TEST_F(CheckpointTest, EmptyDocumentHasNoRecords)
{
    edit(0, 100, "");
    const auto file = checkpoint();
    // Header and trailer alone: the 97 bytes of the unedited case less one 17-byte copy.
    EXPECT_EQ(file.size(), 80u);
    EXPECT_EQ(testing::replayed_text(path, checkpoint_path).value(), "");
}

TEST_F(CheckpointTest, AfterASaveTheSavedFileIsTheBase)
{
    edit(0, 0, "saved ");
    auto job = write_in_place_save(document->snapshot());
    ASSERT_TRUE(job);
    ASSERT_TRUE(publish_in_place_save(*document, *job));
    // The 6 inserted bytes are now part of the saved file, so all 106 can be copied and no literal
    // is left.
    EXPECT_EQ(records_of(checkpoint()), std::vector<Record>{copy(106, 0)});
}

// The base file's content is read once per file, yet every checkpoint pins
// the file it was made against: before a save and after it, a freshly opened
// document accepts the latest one.
TEST_F(CheckpointTest, LaterCheckpointsPinTheCurrentBase)
{
    for (const char* text : {"one ", "two "}) {
        edit(0, 0, text);
        checkpoint();
        EXPECT_EQ(testing::replayed_text(path, checkpoint_path).value(), testing::document_text(*document));
    }
    auto job = write_in_place_save(document->snapshot());
    ASSERT_TRUE(job);
    ASSERT_TRUE(publish_in_place_save(*document, *job));
    edit(0, 3, "three");
    checkpoint();
    EXPECT_EQ(testing::replayed_text(path, checkpoint_path).value(), testing::document_text(*document));
}

TEST_F(CheckpointTest, ReplayRebuildsTheTextAsOneUndoStep)
{
    edit(50, 60, "\xE4\xB8\xAD\r\n");
    edit(0, 0, "head ");
    const auto expected = testing::document_text(*document);
    checkpoint();
    auto reopened = testing::open_document(path);
    platform::UniqueFd fd(::open(checkpoint_path.c_str(), O_RDONLY | O_CLOEXEC));
    auto root = replay_checkpoint(reopened, fd.get());
    ASSERT_TRUE(root) << root.error().message();
    reopened.install_replayed(*root);
    EXPECT_EQ(testing::document_text(reopened), expected);
    // The checkpoint covers two edits, yet installing the root counts as one revision and a single
    // undo returns to the file's text.
    EXPECT_EQ(reopened.revision(), 1u);
    ASSERT_TRUE(reopened.undo_redo(1, true));
    EXPECT_EQ(testing::document_text(reopened), read_file(path));
}

TEST_F(CheckpointTest, DamagedCheckpointsAreInvalid)
{
    edit(10, 10, "XYZ");
    const auto good = checkpoint();
    const auto invalid = EngineError::io(IoError::invalid_checkpoint());

    auto flipped = good;
    // Damages the trailer alone, so the hash no longer matches an intact body.
    flipped.back() ^= 1;
    write_file(checkpoint_path, flipped);
    EXPECT_EQ(replay_error(), invalid);

    write_file(checkpoint_path, good.substr(0, 31));
    EXPECT_EQ(replay_error(), invalid);

    auto foreign = good;
    foreign[7] = 2;
    write_file(checkpoint_path, foreign);
    EXPECT_EQ(replay_error(), invalid);

    write_file(checkpoint_path, good.substr(0, good.size() - 5));
    EXPECT_EQ(replay_error(), invalid);
    EXPECT_EQ(read_file(path).size(), 100u);
}

TEST_F(CheckpointTest, BadRecordsAreInvalid)
{
    const auto invalid = EngineError::io(IoError::invalid_checkpoint());
    // Built with a count because a zero byte in a plain string literal would end the string.
    const std::string copy_all = std::string(1, '\0') + u64_bytes(100) + u64_bytes(0);
    struct Case {
        const char* name;
        std::uint64_t total;
        std::string records;
    };
    // The zero-length copy is followed by a full one, so its total of 100 is still reached. The
    // copy beyond the base would end at 1 + 100 = 101. In the overflowing case 2^64 - 1 + 100
    // wraps to 99, which a plain comparison of the sum with 100 would accept.
    const Case cases[] = {
        {"zero-length copy", 100, std::string(1, '\0') + u64_bytes(0) + u64_bytes(0) + copy_all},
        {"copy beyond the base", 100, std::string(1, '\0') + u64_bytes(100) + u64_bytes(1)},
        {"copy offset overflowing", 100, std::string(1, '\0') + u64_bytes(100) + u64_bytes(~0ull)},
        {"length beyond the total", 99, copy_all},
        {"total not reached", 101, copy_all},
        {"unknown tag", 100, std::string(1, '\x02') + u64_bytes(100) + u64_bytes(0)},
        {"literal beyond the body", 100, std::string(1, '\x01') + u64_bytes(100) + "abc"},
        {"huge total with one copy", ~0ull, copy_all},
    };
    for (const auto& test : cases) {
        write_crafted(test.total, test.records);
        EXPECT_EQ(replay_error(), invalid) << test.name;
    }
    // Tag and length without the offset, 9 of 17 bytes. The trailer follows directly and must not
    // be read as the offset; the error differs from the one above.
    write_crafted(100, std::string(1, '\0') + u64_bytes(100));
    EXPECT_EQ(replay_error().io_error().kind, IoErrorKind::UnexpectedEof) << "record cut off by the trailer";
}

TEST_F(CheckpointTest, ChangedBaseFileIsRefusedBeforeAnyRecord)
{
    edit(0, 0, "x");
    checkpoint();
    // The bytes stay the same; the later modification time is enough for a refusal, with another
    // error than a damaged checkpoint gives.
    testing::touch_later(path);
    EXPECT_EQ(replay_error().code(), EngineErrorCode::BackingFileChanged);
}

TEST(CheckpointBaseRanges, OverlapsAreTrimmed)
{
    // A piece is start, length and source, and base offsets run on from piece to piece. 5..15 sits
    // at base 10, but its first 5 bytes are covered by 0..10, which leaves 10..15 at base 15. 2..5
    // is covered completely and disappears. The append piece comes after 10 + 10 + 3 = 23 bytes.
    NodePtr root;
    for (const Piece& piece : {Piece{0, 10, SourceKind::Opened}, Piece{5, 10, SourceKind::Opened},
             Piece{2, 3, SourceKind::Opened}, Piece{0, 4, SourceKind::Append}})
        root = concat_trees(root, make_leaf(piece));
    const auto ranges = collect_base_ranges(root);
    ASSERT_EQ(ranges.opened.size(), 2u);
    EXPECT_EQ(ranges.opened[0].start, 0u);
    EXPECT_EQ(ranges.opened[0].end, 10u);
    EXPECT_EQ(ranges.opened[1].start, 10u);
    EXPECT_EQ(ranges.opened[1].end, 15u);
    EXPECT_EQ(ranges.opened[1].base_offset, 15u);
    ASSERT_EQ(ranges.append.size(), 1u);
    EXPECT_EQ(ranges.append[0].base_offset, 23u);
}

} // namespace
} // namespace scrivlet::engine
