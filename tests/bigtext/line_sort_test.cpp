/*
 * Checks the external line sort and the search for first occurrences against simple in-memory
 * oracles. Random text is sorted under several memory budgets, thread counts, break rules and
 * source types, and the result must match in bytes and line numbers. An account and a scratch
 * folder show whether spilling took place and whether it was cleaned up. Fixed cases then pin down
 * how lines are cut, and a last test provokes the ways in which a sort can fail.
 */
#include "src/bigtext/line_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <unistd.h>

namespace scrivlet::bigtext {
namespace {

// Equality covers the number as well as the bytes, so two equal lines in swapped order count as a
// mismatch. That is what makes the comparison a test of stability.
struct Line {
    std::string bytes;
    std::uint64_t number;

    bool operator==(const Line&) const = default;
};

// The lines are cut by the library's own LineWalker, so the oracles built on this check order and
// not cutting; the literal cases further down cover the cutting.
std::vector<Line> lines_of(std::string_view text, LineBreaks breaks, std::uint64_t first = 0)
{
    std::vector<Line> lines;
    LineWalker walker(text, breaks, first);
    while (const auto line = walker.next())
        lines.push_back({std::string(text.substr(line->offset, line->length)), line->number});
    return lines;
}

// The oracle: a stable sort of the lines by their bytes.
std::vector<Line> expected_order(std::string_view text, LineBreaks breaks, bool descending)
{
    auto lines = lines_of(text, breaks);
    // Descending swaps the operands and does not reverse the sorted list, so ties keep their text
    // order: b, a, a with the first a still ahead of the second. std::string compares bytes as
    // unsigned, which puts 0xFF after every ASCII letter.
    std::stable_sort(lines.begin(), lines.end(),
        [descending](const Line& a, const Line& b) { return descending ? b.bytes < a.bytes : a.bytes < b.bytes; });
    return lines;
}

std::vector<std::uint64_t> expected_firsts(std::string_view text, LineBreaks breaks)
{
    std::set<std::string> seen;
    std::vector<std::uint64_t> firsts;
    for (const Line& line : lines_of(text, breaks)) {
        // insert reports true only for bytes not seen before, so for the lines a, b, a, c the
        // numbers of the first, second and fourth are kept, in text order.
        if (seen.insert(line.bytes).second)
            firsts.push_back(line.number);
    }
    return firsts;
}

// A text read in pieces, as through a file; `limit` cuts it short.
class ReadText final : public TextSource {
public:
    explicit ReadText(std::string_view text, std::uint64_t limit = UINT64_MAX) : text_(text), limit_(limit) {}

    // Reports the full size even when limit_ is lower, so a limited source looks like a file that
    // turns out shorter than announced.
    std::uint64_t size() const override { return text_.size(); }
    SortResult<std::string_view> read(std::uint64_t offset, std::size_t length, std::string& buffer) const override
    {
        // With 100 bytes of text and a limit of 50, a read of 20 at offset 40 ends at 50 and gives
        // 10 bytes; one at offset 60 lies past the end and gives none. The returned view points
        // into the caller's buffer and lasts only until that buffer changes.
        const auto end = std::min<std::uint64_t>({offset + length, text_.size(), limit_});
        buffer.assign(text_.substr(offset, end > offset ? end - offset : 0));
        return std::string_view(buffer);
    }

private:
    std::string_view text_;
    std::uint64_t limit_;
};

// Lines that tie on long leading bytes, empty lines, lines longer than what
// a spill record carries and than a merge buffer, bytes above 0x7F and
// invalid UTF-8, and all three kinds of line break.
std::string random_text(std::mt19937& random, int lines)
{
    const std::string heads[] = {
        "", "2026-12-14T09:42:", "2026-12-14T09:42:15.123Z INFO ", "\xE4\xB8\xAD", "a", "\xFF\xC3"};
    // The line feed is listed three times to make it the most frequent break, at about three in
    // five.
    const std::string breaks[] = {"\n", "\n", "\n", "\r\n", "\r"};
    std::string text;
    for (int i = 0; i < lines; ++i) {
        // Values are taken straight from the generator with a modulus. Its sequence is fixed by
        // the C++ standard, unlike that of the library's distributions, so a seed gives the same
        // text everywhere.
        text += heads[random() % std::size(heads)];
        if (random() % 60 == 0) {
            // Long lines that agree far beyond what a record carries.
            text += std::string(5'000 + random() % 80'000, 'a');
            text += static_cast<char>('a' + random() % 3);
        }
        const int tail = static_cast<int>(random() % 12);
        for (int k = 0; k < tail; ++k)
            text += static_cast<char>('a' + random() % 3);
        // A lone carriage return followed by an empty line that ends in a line feed reads as a
        // single break under LineBreaks::Any, so the text can hold fewer lines than were asked
        // for.
        text += breaks[random() % std::size(breaks)];
    }
    return text;
}

// Named by the pid alone, so only one may exist at a time in a process; the test below destroys
// each one before making the next.
class ScratchFolder {
public:
    ScratchFolder()
        : path_(std::filesystem::temp_directory_path() / ("scrivlet-line-sort-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Stands in for a spill quota. The peak is kept apart from the current use because the latter is
// back at zero once the files are released, which would hide that spilling happened.
class CountingAccount final : public SpillAccount {
public:
    explicit CountingAccount(std::uint64_t limit) : limit_(limit) {}
    bool charge(std::uint64_t bytes) override
    {
        // A refused charge changes nothing: with a limit of 1000 and 600 in use, asking for 500
        // returns false and leaves 600.
        if (used + bytes > limit_)
            return false;
        used += bytes;
        peak = std::max(peak, used);
        return true;
    }
    void release(std::uint64_t bytes) override { used -= bytes; }

    std::uint64_t used = 0;
    std::uint64_t peak = 0;

private:
    std::uint64_t limit_;
};

TEST(LineSortTest, MatchesAStableSortForEveryBudgetBreakAndSource)
{
    std::mt19937 random(5);
    const std::string full = random_text(random, 2500);
    struct Budget {
        std::uint64_t memory;
        // A limit of 3 lines forces spilling even with 256 MiB available, where 0 lets the same
        // text sort in memory.
        std::uint64_t run_lines;
        unsigned threads;
        bool spills;
    };
    // In memory; spilled and merged once; runs of two lines merged pairwise
    // in many passes on several threads, the first lines' numbers too many
    // to mark and spilled as well; runs of three lines.
    const Budget budgets[] = {
        {256ULL << 20, 0, 1, false}, {1 << 20, 0, 3, true}, {1000, 0, 4, true}, {256ULL << 20, 3, 2, true}};
    for (const Budget budget : budgets) {
        for (const LineBreaks breaks : {LineBreaks::LineFeed, LineBreaks::Any}) {
            for (const bool descending : {false, true}) {
                for (const bool read : {false, true}) {
                    // Without its final line break too.
                    const std::string_view text =
                        descending ? std::string_view(full).substr(0, full.size() - 1) : std::string_view(full);
                    SCOPED_TRACE(::testing::Message()
                        << budget.memory << "/" << budget.run_lines << " breaks " << int(breaks) << " descending "
                        << descending << " read " << read);
                    ScratchFolder folder;
                    // Created anew for each combination, so that peak and used speak for this one
                    // alone. The limit cannot be exceeded, which leaves spilling unrestricted.
                    CountingAccount account(UINT64_MAX);
                    SortOptions options;
                    options.breaks = breaks;
                    options.descending = descending;
                    options.memory_bytes = budget.memory;
                    options.run_lines = budget.run_lines;
                    options.threads = budget.threads;
                    options.scratch_folder = folder.path();
                    options.account = &account;
                    const MemoryText mapped(text);
                    const ReadText pieces(text);
                    // The cast gives both branches the common base type; the two source classes
                    // are unrelated otherwise and the conditional would not compile.
                    const TextSource& source = read ? static_cast<const TextSource&>(pieces) : mapped;
                    std::vector<Line> got;
                    // A sorted line may carry only part of its bytes. When whole() is false, the
                    // full line is taken from the text by its offset and length.
                    auto count = sort_lines(source, options, [&](const SortedLine& line) {
                        got.push_back({line.whole() ? std::string(line.bytes)
                                                    : std::string(text.substr(line.offset, line.length)),
                            line.number});
                        return true;
                    });
                    ASSERT_TRUE(count);
                    const auto expected = expected_order(text, breaks, descending);
                    EXPECT_EQ(*count, expected.size());
                    ASSERT_TRUE(got == expected);

                    std::vector<std::uint64_t> firsts;
                    ASSERT_TRUE(first_occurrences(source, options, [&](std::uint64_t number) {
                        firsts.push_back(number);
                        return true;
                    }));
                    EXPECT_EQ(firsts, expected_firsts(text, breaks));
                    EXPECT_EQ(account.used, 0U) << "every spill file released";
                    // Used as an equivalence: the small budgets must spill, and the large one
                    // without a line limit must not spill at all.
                    EXPECT_EQ(account.peak > 0, budget.spills);
                    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "spill files have no name";
                }
            }
        }
    }
}

TEST(LineSortTest, LinesStartAfterTheFirstOffsetAndBreaksAreCutAsAsked)
{
    struct Case {
        std::string text;
        LineBreaks breaks;
        std::uint64_t first;
        std::vector<std::string> sorted;
    };
    // A line feed rule leaves the carriage return in the line, so b and a come back as a\r and
    // b\r. An offset of 3 skips the UTF-8 byte order mark, and when nothing follows it there are
    // no lines. A final break opens no further line: \r\r\n holds two empty lines, not three.
    const Case cases[] = {
        {"b\r\na\r\n", LineBreaks::LineFeed, 0, {"a\r", "b\r"}},
        {"b\r\na\rc", LineBreaks::Any, 0, {"a", "b", "c"}},
        {"\xEF\xBB\xBFz\ny", LineBreaks::LineFeed, 3, {"y", "z"}},
        {"\n\nb\n", LineBreaks::LineFeed, 0, {"", "", "b"}},
        {"\r\r\n", LineBreaks::Any, 0, {"", ""}},
        {"\xEF\xBB\xBF", LineBreaks::Any, 3, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        SortOptions options;
        options.breaks = c.breaks;
        options.first = c.first;
        ASSERT_TRUE(sort_lines(MemoryText(c.text), options, [&](const SortedLine& line) {
            got.emplace_back(line.bytes);
            return true;
        }));
        EXPECT_EQ(got, c.sorted) << c.text;
    }
}

TEST(LineSortTest, FailuresEndTheSort)
{
    std::mt19937 random(9);
    const std::string text = random_text(random, 2000);
    SortOptions options;
    // Far less memory than the text needs, so the sorts below spill and merge. The options object
    // is shared by the steps, and each step has to undo what the one before it set.
    options.memory_bytes = 4000;
    options.threads = 2;
    const auto ignore = [](const SortedLine&) { return true; };

    // Cancelled while merging, reporting progress up to then.
    std::stop_source stop;
    options.stop = stop.get_token();
    std::vector<float> progress;
    options.progress = [&](float value) { progress.push_back(value); };
    std::uint64_t visited = 0;
    // The visitor keeps returning true after asking for the stop, so the failure comes from the
    // token and is Cancelled, not Stopped.
    auto result = sort_lines(MemoryText(text), options, [&](const SortedLine&) {
        if (++visited == 10)
            stop.request_stop();
        return true;
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().failure, SortFailure::Cancelled);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    result = sort_lines(MemoryText(text), options, ignore);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().failure, SortFailure::Cancelled) << "a stopped token stops at once";

    // A stop request cannot be taken back, so the token is replaced by an empty one that never
    // stops. Progress is cleared as well, since values of a new run would start below the old ones
    // and break the ascending check.
    options.stop = {};
    progress.clear();
    ASSERT_TRUE(sort_lines(MemoryText(text), options, ignore));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FLOAT_EQ(progress.back(), 1.0F);

    // Returning false is the visitor's own way to end the sort and is reported apart from a
    // cancelled token.
    result = sort_lines(MemoryText(text), options, [](const SortedLine&) { return false; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().failure, SortFailure::Stopped);

    CountingAccount small(1000);
    options.account = &small;
    result = sort_lines(MemoryText(text), options, ignore);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().failure, SortFailure::SpillLimit);
    // Charges that were granted before the refusal must be given back on failure too.
    EXPECT_EQ(small.used, 0U);
    // Without lifting the quota, the last step would run into the spill limit as well.
    options.account = nullptr;

    // The source announces the whole text but delivers only half, which must be reported and not
    // sorted as a shorter text.
    result = sort_lines(ReadText(text, text.size() / 2), options, ignore);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().failure, SortFailure::Truncated);
}

} // namespace
} // namespace scrivlet::bigtext
