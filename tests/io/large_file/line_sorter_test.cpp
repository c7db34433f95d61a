/*
 * Feeds sort_lines generated text and compares what its visitor receives with an in-memory stable
 * sort of the same lines. Both tests draw their text from random_text with a fixed seed, so each
 * run sorts the same input. The first varies the memory budget and the number of threads, neither
 * of which may change a line or its number. The second keeps one small budget and looks at
 * cancelling and progress.
 */
#include "src/io/large_file/line_sorter.h"

#include "tests/io/large_file/test_files.h"

#include <algorithm>
#include <random>

namespace scrivlet::large_file {
namespace {

struct Line {
    std::string bytes;
    std::uint64_t number;
};

// The oracle: the lines in a stable sort by their bytes.
std::vector<Line> expected_order(std::string_view text)
{
    std::vector<Line> lines;
    for_each_line(text, [&](const LineRef& line) {
        lines.push_back({std::string(text.substr(line.offset, line.length)), line.line});
        return true;
    });
    // std::string compares bytes as unsigned, so 0xE4 sorts after the ASCII letters. Stability
    // leaves equal lines in the order of their numbers.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.bytes < b.bytes; });
    return lines;
}

// Lines that tie on long leading bytes, empty lines, lines longer than the
// merge buffers, bytes above 0x7F and a carriage return or two.
std::string random_text(std::mt19937& random, int lines)
{
    const std::string heads[] = {"", "2026-12-14T09:42:", "2026-12-14T09:42:15.123Z INFO ", "\xE4\xB8\xAD", "a"};
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += heads[random() % std::size(heads)];
        // About one line in 50 gets a tail of 100,000 to 149,999 bytes, the others 0 to 11. From
        // the 102nd tail byte on, only 'a' is added.
        const int tail = random() % 50 == 0 ? 100'000 + static_cast<int>(random() % 50'000) : static_cast<int>(random() % 12);
        for (int k = 0; k < tail; ++k)
            text += static_cast<char>('a' + random() % (k > 100 ? 1 : 3));
        if (random() % 9 == 0)
            text += '\r';
        text += '\n';
    }
    return text;
}

TEST(LineSorterTest, MatchesAStableSortForEveryBudget)
{
    std::mt19937 random(5);
    const std::string text = random_text(random, 3000);
    struct Budget {
        std::uint64_t memory;
        unsigned threads;
    };
    // In memory; spilled and merged once; many runs merged in several passes
    // on several threads.
    for (const Budget budget : {Budget{256ULL << 20, 1}, Budget{1 << 20, 3}, Budget{3000, 4}}) {
        SCOPED_TRACE(budget.memory);
        // Dropping the last byte removes the final '\n', so the last line must also sort correctly
        // with no break after it.
        for (const std::string_view input : {std::string_view(text), std::string_view(text).substr(0, text.size() - 1)}) {
            testing::TempFolder folder;
            LineSortOptions options;
            options.memory_bytes = budget.memory;
            options.threads = budget.threads;
            options.scratch_folder = folder.path();
            std::vector<Line> got;
            auto count = sort_lines(input, options, [&](std::string_view line, std::uint64_t number) {
                got.push_back({std::string(line), number});
                return Result<void>();
            });
            ASSERT_TRUE(count);
            const auto expected = expected_order(input);
            EXPECT_EQ(*count, expected.size());
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                // Two equal lines swapped by a merge have the same bytes; only their numbers
                // reveal it.
                ASSERT_EQ(got[i].number, expected[i].number) << "at " << i;
                ASSERT_EQ(got[i].bytes, expected[i].bytes) << "at " << i;
            }
            EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "spill files have no name";
        }
    }
}

TEST(LineSorterTest, StopsWhenCancelledAndReportsProgress)
{
    std::mt19937 random(9);
    const std::string text = random_text(random, 2000);
    CancelFlag cancel{false};
    LineSortOptions options;
    options.memory_bytes = 4000;
    options.threads = 2;
    options.cancel = &cancel;
    std::vector<float> progress;
    options.progress = [&](float value) { progress.push_back(value); };
    std::uint64_t visited = 0;
    const auto result = sort_lines(text, options, [&](std::string_view, std::uint64_t) {
        // The flag goes up inside the visitor, at the tenth line, so the sort is stopped while it
        // is already handing out lines.
        if (++visited == 10)
            cancel = true;
        return Result<void>();
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, cancelled_text);

    cancel = false;
    // Values left from the cancelled run would come before those of the new run and could break
    // the ascending order checked below.
    progress.clear();
    ASSERT_TRUE(sort_lines(text, options, [](std::string_view, std::uint64_t) { return Result<void>(); }));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FLOAT_EQ(progress.back(), 1.0F);
}

} // namespace
} // namespace scrivlet::large_file
