/*
 * Runs the same replacements over a snapshot that copies the document and one that reads its
 * pieces in place, and requires equal counts and bytes. Other tests change or corrupt the opened
 * file and expect an error from the job or already from the capture. The rest check which
 * case-insensitive patterns reduce to a plain ASCII literal, and that scanning for such a literal
 * finds what the automaton finds.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "bulk_test_support.h"
#include "engine/bulk/bulk_job.h"
#include "engine/bulk_search/folded_literal.h"
#include "engine/storage/engine_document.h"

namespace scrivlet::engine {
namespace {

using testing::read_whole;

struct Outcome {
    std::string text;
    std::uint64_t count = 0;
};

// Captures a new snapshot on each call because the job consumes it. An error from the capture or
// from the job is passed on alike.
tl::expected<Outcome, BulkError> replace_on(
    const EngineDocument& document, const BulkRequest& request, SnapshotRoad road)
{
    auto snapshot = capture_bulk_snapshot(document, {}, road);
    if (!snapshot)
        return tl::unexpected(snapshot.error());
    auto output = run_bulk_job(std::move(*snapshot), request);
    if (!output)
        return tl::unexpected(output.error());
    // Text stays empty when nothing changed, so a road that rewrote the text needlessly would
    // differ from one that did not.
    if (!output->changed)
        return Outcome{std::string(), output->count};
    return Outcome{read_whole(output->output.get()), output->count};
}

// Words in every case around the 64 KiB chunk edges, and a Kelvin sign
// and a long s, which fold to k and s.
std::string mixed_log(std::size_t lines)
{
    // Three lines take 15, 19 and 14 bytes, 48 together, so 12000 lines make 192000 bytes and
    // cross offsets 65536 and 131072.
    std::string text;
    for (std::size_t i = 0; i < lines; ++i)
        text += i % 3 == 0 ? "INFO key=value\n"
            : i % 3 == 1   ? "info \xE2\x84\xAA Info=iNfO\n"
                           : "InFO \xC5\xBF a@b `\n";
    return text;
}

TEST(ReplaceInPlace, WritesWhatTheCopyWritesOverPiecesOfEveryFile)
{
    testing::ScratchFolder folder;
    auto document = open_engine_storage(folder.write("doc.txt", mixed_log(12000)));
    ASSERT_TRUE(document);
    // Pieces of the opened file and of the append file, one edit at a chunk edge.
    const TextEdit edits[] = {{0, 0, "INFO first\n"}, {65530, 65540, "inFO"}, {130000, 130200, ""}};
    // Applied one by one, so each edit's offsets count in the text the previous one left. The
    // second replaces ten bytes around offset 65536 with four.
    for (const TextEdit& edit : edits)
        ASSERT_TRUE(document->apply_edits({&edit, 1}));
    // The requests keep the length, grow the text, reorder captures and match nothing.
    for (const BulkRequest& request :
        {BulkRequest(ReplaceLiteral{"INFO", "NOTE"}), BulkRequest(ReplaceRegex{"(?i)info", "<$0>"}),
            BulkRequest(ReplaceRegex{"(\\w+)=(\\w+)", "$2=$1"}), BulkRequest(ReplaceLiteral{"absent", "x"})}) {
        auto copied = replace_on(*document, request, SnapshotRoad::Copy);
        auto in_place = replace_on(*document, request, SnapshotRoad::InPlace);
        ASSERT_TRUE(copied);
        ASSERT_TRUE(in_place);
        EXPECT_EQ(in_place->count, copied->count) << request.index();
        // A plain comparison keeps a mismatch from printing two texts of about 190 KB.
        EXPECT_TRUE(in_place->text == copied->text) << request.index();
    }
}

TEST(ReplaceInPlace, AFileChangedByAnotherProgramEndsTheJobWithoutOutput)
{
    const std::string text = mixed_log(20000);
    const auto shortened = [](const std::filesystem::path& path) { ASSERT_EQ(::truncate(path.c_str(), 1000), 0); };
    const auto rewritten = [&](const std::filesystem::path& path) {
        // Opening with in as well keeps the old contents, so only the first four bytes change and
        // the size stays the same. The stream closes here, before the time is moved on.
        std::ofstream(path, std::ios::binary | std::ios::in) << "NOTE";
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    };
    using Change = std::function<void(const std::filesystem::path&)>;
    for (const Change& change : std::vector<Change>{shortened, rewritten}) {
        testing::ScratchFolder folder;
        auto document = open_engine_storage(folder.write("doc.txt", text));
        ASSERT_TRUE(document);
        // Captured while the file is still intact, so the error must come from the job that runs
        // after the change.
        auto snapshot = capture_bulk_snapshot(*document, {}, SnapshotRoad::InPlace);
        ASSERT_TRUE(snapshot);
        change(document->path());
        auto output = run_bulk_job(std::move(*snapshot), ReplaceLiteral{"INFO", "NOTE"});
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error().message(), "original backing file changed; reopen instead of using these pieces");
    }
}

TEST(ReplaceInPlace, RefusesATextThatIsNotUtf8)
{
    testing::ScratchFolder folder;
    auto document = open_engine_storage(folder.write("doc.txt", "INFO a\xFFz"));
    ASSERT_TRUE(document);
    // The byte FF never occurs in UTF-8, and the capture itself fails, before any job exists.
    auto snapshot = capture_bulk_snapshot(*document, {}, SnapshotRoad::InPlace);
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error().message(), "edit requires a valid UTF-8 source");
}

TEST(FoldedLiteral, OnlyPlainAsciiWordsWithoutOutsidePartnersAreScanned)
{
    struct Case {
        const char* pattern;
        std::optional<std::string> literal;
    };
    // Escaped punctuation loses its backslash, so a\.b\$ gives a.b$. A bare dot, a group, a class
    // escape, a trailing backslash, a non-ASCII letter, an empty word or a missing (?i) gives
    // nothing, and so does key, for its k.
    for (const auto& [pattern, literal] : {Case{"(?i)INFO", "INFO"}, Case{"(?i)a\\.b\\$", "a.b$"},
             Case{"(?i)a@b`", "a@b`"}, Case{"(?i)a.b", std::nullopt}, Case{"(?i)(?:info)", std::nullopt},
             Case{"(?i)key", std::nullopt}, Case{"(?i)\xC3\xA9t\xC3\xA9", std::nullopt}, Case{"INFO", std::nullopt},
             Case{"(?i)", std::nullopt}, Case{"(?i)a\\", std::nullopt}, Case{"(?i)a\\w", std::nullopt}})
        EXPECT_EQ(folded_ascii_literal(pattern), literal) << pattern;

    // Why k and s are left to the automaton: the Kelvin sign is a k to it.
    testing::ScratchFolder folder;
    // The literal is split because e is a hex digit and would be read as part of the escape before
    // it.
    auto document = open_engine_storage(folder.write("doc.txt",
        "\xE2\x84\xAA"
        "ey=1"));
    ASSERT_TRUE(document);
    auto replaced = replace_on(*document, ReplaceRegex{"(?i)key", "x"}, SnapshotRoad::InPlace);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->text, "x=1");
}

TEST(FoldedLiteral, FindsWhatTheAutomatonFinds)
{
    const std::string log = mixed_log(9000);
    // The scan's pairs of bytes at the chunk edges and at the text's end.
    for (const std::string& text : {log, log + "inf", log + "iNfO", std::string(65535, '.') + "Info"}) {
        testing::ScratchFolder folder;
        auto document = open_engine_storage(folder.write("doc.txt", text));
        ASSERT_TRUE(document);
        // A single letter has no second byte to pair with, and ab occurs in none of the texts, so
        // both sides must report zero.
        for (const char* word : {"info", "a@b", "A@B `", "i", "ab"}) {
            const std::string scanned = std::string("(?i)") + word;
            // The group keeps the meaning but is not reduced to a literal, which leaves this form
            // to the automaton.
            const std::string machine = std::string("(?i)(?:") + word + ")";
            // Without this check both patterns could take the automaton and agree without testing
            // the scan.
            ASSERT_TRUE(folded_ascii_literal(scanned));
            auto fast = replace_on(*document, ReplaceRegex{scanned, "[$0]"}, SnapshotRoad::InPlace);
            auto slow = replace_on(*document, ReplaceRegex{machine, "[$0]"}, SnapshotRoad::InPlace);
            ASSERT_TRUE(fast);
            ASSERT_TRUE(slow);
            EXPECT_EQ(fast->count, slow->count) << word;
            EXPECT_TRUE(fast->text == slow->text) << word;
        }
    }
}

} // namespace
} // namespace scrivlet::engine
