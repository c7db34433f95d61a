/*
 * Pins down what a document promises its callers: which files it opens, where edits may begin and
 * end, how revisions and history move, and what a snapshot keeps. Most tests write a small file
 * into their own folder, open it and drive the document directly. An edit call or an undo that
 * changes the text raises the revision by one, and undo has to name the current one, hence the
 * literal numbers in the tests.
 */
#include "engine/storage/engine_document.h"
#include "tests/engine/engine_test_support.h"

#include <array>
#include <thread>

#include <gtest/gtest.h>

namespace scrivlet::engine {
namespace {

using testing::document_text;
using testing::open_document;
using testing::TempDir;
using testing::write_file;

class EngineDocumentTest : public ::testing::Test {
protected:
    EngineDocument open_with(std::string_view bytes)
    {
        write_file(dir / "doc.txt", bytes);
        return open_document(dir / "doc.txt");
    }

    TempDir dir;
};

TEST_F(EngineDocumentTest, EmptyFileOpensWithoutRoot)
{
    auto document = open_with("");
    // An empty text has no tree at all rather than an empty leaf, but the baseline object still
    // exists.
    EXPECT_EQ(document.root(), nullptr);
    EXPECT_EQ(document.revision(), 0u);
    ASSERT_NE(document.baseline(), nullptr);
    EXPECT_EQ(document.baseline()->root, nullptr);
}

TEST_F(EngineDocumentTest, OpenRefusesFoldersLinksAndFifos)
{
    std::filesystem::create_directory(dir / "folder");
    write_file(dir / "target.txt", "x");
    std::filesystem::create_symlink(dir / "target.txt", dir / "link.txt");
    ::mkfifo((dir / "fifo").c_str(), 0600);
    // The link is refused although its target is an ordinary file. A plain open of a FIFO for
    // reading waits for a writer, so a broken check may show up as a hang.
    for (const char* name : {"folder", "link.txt", "fifo", ".."}) {
        auto document = open_engine_storage(dir / name);
        ASSERT_FALSE(document) << name;
        EXPECT_EQ(document.error().code(), EngineErrorCode::NotOrdinaryFile) << name;
    }
}

TEST_F(EngineDocumentTest, RelativeNameResolvesAgainstTheCurrentFolder)
{
    write_file(dir / "a.txt", "abc");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto document = open_engine_storage("a.txt");
    // Put back before the first assertion, since a failing ASSERT returns at once and would leave
    // later tests in a folder that is removed.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->path(), dir / "a.txt");
}

struct BoundaryCase {
    std::string_view text;
    std::uint64_t offset;
    std::optional<EngineErrorCode> error;
};

TEST_F(EngineDocumentTest, EditBoundaries)
{
    // The bytes on both sides of the offset matter. 0xFF never occurs in UTF-8, and the case after
    // it has a character cut off by the end of the text. Five continuation bytes before x are more
    // than the three a character can have, so no start belongs to them. C0 80 is an overlong form.
    const std::array<BoundaryCase, 12> cases{{
        {"\xE2\x82\xAC", 0, std::nullopt},
        {"\xE2\x82\xAC", 1, EngineErrorCode::NotCharBoundary},
        {"\xE2\x82\xAC", 2, EngineErrorCode::NotCharBoundary},
        {"\xE2\x82\xAC", 3, std::nullopt},
        {"a\r\nb", 1, std::nullopt},
        {"a\r\nb", 2, EngineErrorCode::SplitsCrlf},
        {"a\r\nb", 3, std::nullopt},
        {"a\xFF", 1, EngineErrorCode::InvalidUtf8Source},
        {"a\xE2\x82", 1, EngineErrorCode::InvalidUtf8Source},
        {"\x82\x82\x82\x82\x82x", 5, EngineErrorCode::InvalidUtf8Source},
        {"\xC0\x80z", 2, EngineErrorCode::InvalidUtf8Source},
        {"", 0, std::nullopt},
    }};
    for (const auto& test : cases) {
        // Reopened in each round and gone before the next write, which would otherwise change the
        // file under an open document.
        auto document = open_with(test.text);
        auto result = check_edit_boundary(document.sources(), document.root(), test.offset);
        if (!test.error) {
            EXPECT_TRUE(result) << test.offset << ": " << result.error().message();
            continue;
        }
        ASSERT_FALSE(result) << test.offset;
        EXPECT_EQ(result.error().code(), *test.error) << test.offset;
        if (*test.error != EngineErrorCode::InvalidUtf8Source) {
            EXPECT_EQ(result.error().first(), test.offset);
        }
    }
}

TEST_F(EngineDocumentTest, DeletedTextMustBeValidUtf8)
{
    // Split into two literals because a hex escape takes in all hex digits that follow, and b is
    // one.
    auto document = open_with("a\xFF"
                              "b");
    // Both ends are valid positions, so the error comes from the byte between them.
    const std::array edit{TextEdit{0, 3, ""}};
    auto result = document.apply_edits(edit);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), EngineErrorCode::InvalidUtf8Source);
    EXPECT_EQ(document.revision(), 0u);
}

TEST_F(EngineDocumentTest, NewEditRetiresTheRedoHistory)
{
    auto document = open_with("hello");
    const std::array first{TextEdit{5, 5, " world"}};
    const std::array second{TextEdit{0, 1, "H"}};
    ASSERT_TRUE(document.apply_edits(first));
    ASSERT_TRUE(document.apply_edits(second));
    // Undo counts upwards as well: the edits made revisions 1 and 2, the undos make 3 and 4.
    ASSERT_EQ(*document.undo_redo(2, true).value(), 3u);
    ASSERT_EQ(*document.undo_redo(3, true).value(), 4u);
    EXPECT_EQ(document_text(document), "hello");
    EXPECT_EQ(document.redo_depth(), 2u);

    const std::array third{TextEdit{0, 0, ">"}};
    ASSERT_EQ(document.apply_edits(third).value(), 5u);
    EXPECT_EQ(document.undo_depth(), 1u);
    EXPECT_EQ(document.redo_depth(), 0u);
    EXPECT_EQ(document.retired_count(), 1u); // two retired, one released by the edit
    EXPECT_EQ(document_text(document), ">hello");
}

TEST_F(EngineDocumentTest, UndoChecksTheExpectedRevision)
{
    auto document = open_with("x");
    const std::array edit{TextEdit{1, 1, "y"}};
    ASSERT_TRUE(document.apply_edits(edit));
    const std::array next{TextEdit{2, 2, "z"}};
    ASSERT_TRUE(document.apply_edits(next));

    // Revision 1 was current before the second edit, so the caller's view is outdated and nothing
    // may change.
    auto stale = document.undo_redo(1, true);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), EngineError::stale_version(1, 2));
    EXPECT_EQ(document_text(document), "xyz");

    // Nothing to redo is a success without a value, and the revision stays.
    auto nothing = document.undo_redo(2, false);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->has_value());
    EXPECT_EQ(document.revision(), 2u);
}

TEST_F(EngineDocumentTest, SeveralEditsCommitAsOneStep)
{
    auto document = open_with("one two three");
    // Given out of order, with offsets that all refer to the text before the call: "two" is at
    // 4..7 even though "one" shrinks to a single byte in the same step.
    const std::array edits{TextEdit{0, 3, "1"}, TextEdit{8, 13, "3"}, TextEdit{4, 7, "2"}};
    ASSERT_EQ(document.apply_edits(edits).value(), 1u);
    EXPECT_EQ(document_text(document), "1 2 3");
    ASSERT_TRUE(document.undo_redo(1, true));
    EXPECT_EQ(document_text(document), "one two three");
}

TEST_F(EngineDocumentTest, RefusesRangesBeyondTheTextAndOverlaps)
{
    auto document = open_with("abc");
    const std::array beyond{TextEdit{2, 4, ""}};
    EXPECT_EQ(document.apply_edits(beyond).error(), EngineError::invalid_range(2, 4, 3));
    const std::array overlapping{TextEdit{0, 2, ""}, TextEdit{1, 3, ""}};
    EXPECT_EQ(document.apply_edits(overlapping).error().code(), EngineErrorCode::InvalidRange);
    EXPECT_EQ(document.revision(), 0u);
}

TEST_F(EngineDocumentTest, SnapshotKeepsItsTextWhileTheDocumentChanges)
{
    auto document = open_with("base");
    auto snapshot = document.snapshot();
    const std::array edit{TextEdit{0, 4, "changed"}};
    ASSERT_TRUE(document.apply_edits(edit));
    EXPECT_EQ(document_text(snapshot), "base");
    EXPECT_EQ(snapshot.token(), document.token());
    EXPECT_EQ(snapshot.undo_depth(), 0u);
}

TEST_F(EngineDocumentTest, SnapshotIsReadOnAnotherThreadWhileTheDocumentIsEdited)
{
    std::string original;
    for (int i = 0; i < 20000; ++i)
        original += "line " + std::to_string(i) + "\n";
    auto document = open_with(original);
    const std::array first{TextEdit{10, 20, "\xE4\xB8\xAD"}};
    ASSERT_TRUE(document.apply_edits(first));
    const auto expected = document_text(document);

    std::string seen;
    // The snapshot is taken on the editing thread, before the loop below starts. The reader stores
    // a text after a complete round, and the main thread looks at it after join, so the two never
    // touch it at once.
    std::thread reader([snapshot = document.snapshot(), &seen]() {
        for (int round = 0; round < 20; ++round) {
            std::string text;
            for (std::uint64_t at = 0; at < snapshot.length(); at += 4096) {
                auto read = snapshot.read(at, std::min(snapshot.length(), at + 4096), text);
                if (!read)
                    return;
            }
            seen = std::move(text);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Moves back 5 bytes per round while the text grows by 1. It has 208,883 bytes at first,
        // so the last position is 210,882 - 9,995 = 200,887, far from the one multi-byte
        // character.
        const std::uint64_t at = document.length() - std::uint64_t(i) * 5;
        const std::array edit{TextEdit{at, at, "x"}};
        ASSERT_TRUE(document.apply_edits(edit));
    }
    reader.join();
    EXPECT_EQ(seen, expected);
}

TEST_F(EngineDocumentTest, EditsFailOnceTheFileChangesBehindTheEngine)
{
    auto document = open_with("stable");
    testing::touch_later(dir / "doc.txt");
    const std::array edit{TextEdit{0, 0, "x"}};
    EXPECT_EQ(document.apply_edits(edit).error().code(), EngineErrorCode::BackingFileChanged);
    std::string out;
    EXPECT_EQ(document.read(0, 1, out).error().code(), EngineErrorCode::BackingFileChanged);
}

TEST_F(EngineDocumentTest, ReplacingWithAnEmptyOutputIsOneUndoStep)
{
    auto document = open_with("content");
    auto scratch = create_scratch_file();
    ASSERT_TRUE(scratch);
    ASSERT_TRUE(document.replace_with_output(std::move(*scratch), 0));
    // Zero bytes of output leave no root, just as opening an empty file does.
    EXPECT_EQ(document.root(), nullptr);
    EXPECT_EQ(document.revision(), 1u);
    ASSERT_TRUE(document.undo_redo(1, true));
    EXPECT_EQ(document_text(document), "content");
}

TEST_F(EngineDocumentTest, ReadEngineWindowAtTheEnd)
{
    auto document = open_with("abcdef");
    std::array<char, 4> buffer{};
    // At the end, 6, a non-empty request runs out of bytes while an empty one succeeds; beyond it
    // the offset itself is the error.
    EXPECT_EQ(read_engine_window(document, 6, buffer).error(), EngineError::io(IoError::unexpected_eof()));
    EXPECT_TRUE(read_engine_window(document, 6, std::span<char>(buffer.data(), 0)));
    EXPECT_EQ(read_engine_window(document, 7, buffer).error(), EngineError::invalid_range(7, 7, 6));
    // Two of the four bytes exist. The call fails, yet they are already in the buffer.
    auto partial = read_engine_window(document, 4, buffer);
    EXPECT_FALSE(partial);
    EXPECT_EQ(std::string_view(buffer.data(), 2), "ef");
}

} // namespace
} // namespace scrivlet::engine
