/*
 * Checks sorting and de-duplication of lines, where a row's content and its line break are treated
 * apart. Small tables fix the rules for breaks, byte order marks and byte order, and larger texts
 * force rows across chunk edges and into several runs that must be merged. A slow in-memory model,
 * reference, states the same rules independently, and random texts are compared against it in all
 * three modes. The random test calls the sort below run_bulk_job, so that it can also watch the
 * scratch budget.
 */
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bulk_test_support.h"
#include "engine/bulk/bulk_job.h"
#include "engine/bulk_lines/bulk_lines.h"
#include "engine/bulk_lines/line_rows.h"

namespace scrivlet::engine {
namespace {

using testing::JobText;
using testing::run_on_text;
using testing::snapshot_of;

// Order 0 sorts ascending and 1 descending.
JobText sort_text(std::string_view text, std::uint8_t order = 0)
{
    return run_on_text(text, SortLines{order});
}

JobText dedup_text(std::string_view text)
{
    return run_on_text(text, DedupLines{});
}

TEST(BulkLines, SortingMovesContentsAndLeavesLineBreaksInPlace)
{
    struct Case {
        std::string text;
        std::string ascending;
        std::string descending;
    };
    // In the second case the breaks CRLF, LF, CRLF keep their places while c, b, a turn round.
    // Bytes compare as unsigned values, so A comes before z and é after it. The byte order mark
    // stays in front and is not part of the first row; its literal is cut before "a" because a hex
    // escape would swallow that letter as another digit. In the lone CR case, descending order
    // leaves the empty row last, behind the CR of "a", where a bare LF would read as one CRLF.
    const Case cases[] = {
        {"b\na", "a\nb", "b\na"},
        {"c\r\nb\na\r\n", "a\r\nb\nc\r\n", "c\r\nb\na\r\n"},
        {"abc\nab\nb\n", "ab\nabc\nb\n", "b\nabc\nab\n"},
        {"\xC3\xA9\nz\nA\n", "A\nz\n\xC3\xA9\n", "\xC3\xA9\nz\nA\n"},
        {"\xEF\xBB\xBFz\na",
            "\xEF\xBB\xBF"
            "a\nz",
            "\xEF\xBB\xBFz\na"},
        // The empty row that lands after a lone CR gets CRLF, so rows do not merge.
        {"b\r\ra\n", "\ra\rb\n", "b\ra\r\r\n"},
        {"same prefix two\nsame prefix one\n", "same prefix one\nsame prefix two\n",
            "same prefix two\nsame prefix one\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sort_text(c.text, 0).text, c.ascending) << c.text;
        EXPECT_EQ(sort_text(c.text, 1).text, c.descending) << c.text;
    }
    // For a sort the count is the number of rows, not of rows that moved.
    EXPECT_EQ(sort_text("b\na").count, 2u);
}

TEST(BulkLines, AByteOrderMarkAloneIsLeftAsItIs)
{
    // The mark is not a row, so nothing is left to sort and the count is 0.
    auto result = sort_text("\xEF\xBB\xBF");
    EXPECT_EQ(result.text, "\xEF\xBB\xBF");
    EXPECT_EQ(result.count, 0u);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(dedup_text("").count, 0u);
}

TEST(BulkLines, DeduplicationKeepsFirstOccurrencesInInputOrder)
{
    struct Case {
        std::string text;
        std::string expected;
        std::uint64_t removed;
    };
    // A kept row keeps its own break, unlike in a sort. If the text ends without a break, so does
    // the output: in "a\nb\na" the last row is dropped and "b" loses its LF. In the second case
    // the empty row lands behind a lone CR, so its LF becomes CRLF here too.
    const Case cases[] = {
        {"a\nb\na", "a\nb", 1},
        {"x\rx\n\n", "x\r\r\n", 1},
        {"b\na\nb\na\nc\n", "b\na\nc\n", 2},
        {"one\r\ntwo\none\nthree", "one\r\ntwo\nthree", 1},
        {"\xEF\xBB\xBFq\nq\n", "\xEF\xBB\xBFq\n", 1},
        {"long row number one\nlong row number two\nlong row number one\n",
            "long row number one\nlong row number two\n", 1},
    };
    for (const auto& c : cases) {
        auto result = dedup_text(c.text);
        EXPECT_EQ(result.text, c.expected) << c.text;
        EXPECT_EQ(result.count, c.removed) << c.text;
    }
}

TEST(BulkLines, RowsLongerThanAChunkCompareAcrossItsEdge)
{
    // The rows differ first at byte 70000, past one 64 KiB chunk, and they start at different
    // offsets, so chunk edges cut them at different places. The row that sorts first is the longer
    // one, so length cannot decide the order.
    const std::string common(70000, 'k');
    const std::string later = common + "b" + std::string(5000, 'z');
    const std::string earlier = common + "a" + std::string(9000, 'z');
    EXPECT_EQ(sort_text(later + "\n" + earlier + "\n").text, earlier + "\n" + later + "\n");
    EXPECT_EQ(dedup_text(later + "\n" + later + "\n" + earlier).text, later + "\n" + earlier);
}

// More rows than one run holds: three full runs and a partial one.
TEST(BulkLines, RowsBeyondOneRunAreMerged)
{
    // With 64 bytes to a row, a 4 MiB run holds 65536 rows; three runs take 196608 and leave 3392.
    // The fixed seed makes each pass use the same text.
    std::string text;
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) {
        text += char('a' + random() % 26);
        text += '\n';
    }
    std::string expected = text;
    std::vector<char> letters;
    // Each row is one letter and an LF, so letters sit at even offsets and the breaks between them
    // need no change.
    for (std::size_t i = 0; i < text.size(); i += 2)
        letters.push_back(text[i]);
    std::sort(letters.begin(), letters.end());
    for (std::size_t i = 0; i < letters.size(); ++i)
        expected[2 * i] = letters[i];
    auto result = sort_text(text);
    EXPECT_EQ(result.count, 200000u);
    // Compared as a plain condition, since EXPECT_EQ would print two texts of 400000 bytes on
    // failure.
    EXPECT_TRUE(result.text == expected);
}

// What sorting and de-duplication must produce, computed in memory.
std::string reference(std::string_view text, SortMode mode)
{
    struct Row {
        std::string content;
        Separator separator;
    };
    std::string out;
    if (text.starts_with("\xEF\xBB\xBF")) {
        out = "\xEF\xBB\xBF";
        text.remove_prefix(3);
    }
    std::vector<Row> rows;
    // The loop ends at the end of the text, so a final break does not open another, empty row.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t stop = text.find_first_of("\r\n", i);
        if (stop == std::string_view::npos) {
            rows.push_back({std::string(text.substr(i)), Separator::None});
            break;
        }
        // A CR is alone if it is the last byte or if something other than LF follows.
        Separator separator = text[stop] == '\n'               ? Separator::Lf
            : stop + 1 < text.size() && text[stop + 1] == '\n' ? Separator::CrLf
                                                               : Separator::Cr;
        rows.push_back({std::string(text.substr(i, stop - i)), separator});
        i = stop + (separator == Separator::CrLf ? 2 : 1);
    }
    std::vector<Row> result;
    if (mode == SortMode::Dedup) {
        std::vector<std::string> seen;
        for (const auto& row : rows) {
            if (std::find(seen.begin(), seen.end(), row.content) == seen.end()) {
                seen.push_back(row.content);
                result.push_back(row);
            }
        }
        // The unterminated last row may have been a duplicate; then the last row kept gives up its
        // break instead. With at least one row in the input, result is not empty.
        if (!rows.empty() && rows.back().separator == Separator::None)
            result.back().separator = Separator::None;
    } else {
        result = rows;
        std::stable_sort(result.begin(), result.end(), [mode](const Row& a, const Row& b) {
            // Descending order swaps the operands. Negating the first test would call equal rows
            // less than each other, which the sort does not allow.
            return mode == SortMode::Ascending ? a.content < b.content : b.content < a.content;
        });
        // Breaks belong to positions, so the ones that travelled with the contents are overwritten
        // in input order.
        for (std::size_t i = 0; i < rows.size(); ++i)
            result[i].separator = rows[i].separator;
    }
    bool lone_cr = false;
    for (const auto& row : result) {
        out += row.content;
        // Read before lone_cr is updated, because it asks about the break of the row before. Only
        // an LF is changed by it; a CR or CRLF after a CR stays separate anyway.
        const bool merge_risk = lone_cr && row.content.empty();
        lone_cr = row.separator == Separator::Cr;
        out += row.separator == Separator::Lf  ? (merge_risk ? "\r\n" : "\n")
            : row.separator == Separator::Cr   ? "\r"
            : row.separator == Separator::CrLf ? "\r\n"
                                               : "";
    }
    return out;
}

TEST(BulkLines, ManySpilledRunsGiveTheSameResultAsAnInMemorySort)
{
    // Several contents share their first eight bytes or are prefixes of others, so an order taken
    // from the opening bytes alone would show up. With 12 contents and up to 59 rows, duplicates
    // are frequent.
    const std::vector<std::string> contents = {"", "a", "b", "ab", "abc", "prefix12-x", "prefix12-y", "prefix12", "Z",
        "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD", "a b"};
    const std::vector<std::string> separators = {"\n", "\n", "\r\n", "\r"};
    std::mt19937 random(1234);
    for (int round = 0; round < 40; ++round) {
        std::string text = round % 5 == 0 ? "\xEF\xBB\xBF" : "";
        const int rows = int(random() % 60);
        for (int i = 0; i < rows; ++i) {
            text += contents[random() % contents.size()];
            // The last row goes without a break about half the time.
            if (i + 1 < rows || random() % 2)
                text += separators[random() % separators.size()];
        }
        for (auto mode : {SortMode::Ascending, SortMode::Descending, SortMode::Dedup}) {
            auto snapshot = snapshot_of(text);
            snapshot.run_bytes = 64 * 3; // three rows per run: many spills and merges
            ScratchBudget budget{snapshot.length, snapshot.scratch_limit};
            auto output = create_scratch_file();
            ASSERT_TRUE(output);
            // Remembered because the writer takes the file over; the output is read through it
            // while the writer still lives.
            const int fd = output->get();
            {
                BulkWriter writer(std::move(*output), budget);
                auto count = sort_dedupe_lines(snapshot, mode, writer);
                ASSERT_TRUE(count) << count.error().message();
                ASSERT_TRUE(writer.finish_bulk_output());
                EXPECT_EQ(testing::read_whole(fd), reference(text, mode))
                    << "mode " << int(mode) << " text " << ::testing::PrintToString(text);
                EXPECT_EQ(writer.budget().used, snapshot.length + writer.written()) << "spill files all released";
            }
            EXPECT_EQ(budget.used, snapshot.length);
        }
    }
}

TEST(BulkLines, LimitsAndCancellationEndTheJob)
{
    auto small_budget = snapshot_of("a\nb\n");
    small_budget.run_bytes = 63;
    // A run of 63 bytes is one short of the 64 allowed for a row elsewhere here, so the job is
    // refused up front.
    auto refused = run_bulk_job(std::move(small_budget), SortLines{0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "invalid bulk limit: run_bytes too small for a row pair");

    std::string many_rows;
    for (int i = 0; i < 1000; ++i)
        many_rows += std::to_string(i % 97) + "\n";
    // Only 97 contents differ: 10 rows of 2 bytes and 87 of 3, 281 bytes of output against 1000 to
    // spare.
    auto tight = snapshot_of(many_rows);
    tight.run_bytes = 64 * 100; // spilled in runs of 100 rows
    tight.scratch_limit = tight.length + 1000; // the output fits, the spilled rows do not
    auto over = run_bulk_job(std::move(tight), DedupLines{});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind(), BulkErrorCode::ScratchLimit);

    auto cancelled = snapshot_of(many_rows);
    ScratchBudget budget{cancelled.length, cancelled.scratch_limit};
    auto file = create_scratch_file();
    ASSERT_TRUE(file);
    BulkWriter writer(std::move(*file), budget);
    cancelled.cancel_flag = testing::stopped_token();
    // Called directly, so the sort itself has to notice the stop rather than a check made earlier
    // by run_bulk_job.
    auto result = sort_dedupe_lines(cancelled, SortMode::Ascending, writer);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), BulkErrorCode::Cancelled);
}

} // namespace
} // namespace scrivlet::engine
