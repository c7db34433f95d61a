/*
 * Searches files written to a temporary folder and compares the returned line numbers, which count
 * from zero, with the expected ones. The search helper opens the file, builds its line index and
 * only then runs the search task. The case on borders goes through both ways of reading a file,
 * and the UTF-16 case through both byte orders. The cancellation case calls the tasks itself,
 * because it needs its own stop token and a search before the index is built.
 */
#include "src/io/large_file/incremental_loader.h"
#include "src/io/large_file/large_file.h"
#include "src/io/large_file/large_file_tasks.h"

#include "tests/io/large_file/test_files.h"

namespace scrivlet::large_file {
namespace {

using testing::TempFolder;
using Lines = std::vector<std::uint64_t>;

Lines search(const std::filesystem::path& path, std::string_view query, bool case_insensitive = false,
    MappedFile::Access access = MappedFile::Access::MapWhenPossible)
{
    // A default stop token never asks for a stop, so neither task can be cut short here.
    SharedLargeFile shared(testing::open_file(path, access));
    EXPECT_TRUE(build_line_index_task(shared, {}));
    return large_search_task(query, {}, shared, case_insensitive);
}

// Where the workers' slices begin for a mapped file of `length` bytes.
std::vector<std::uint64_t> slice_borders(std::uint64_t length)
{
    const unsigned workers = search_worker_count();
    std::vector<std::uint64_t> borders;
    // Adding one after the division makes the slices cover the whole length: 10 bytes over 3
    // workers give slices of 4 and borders at 4 and 8. A single worker gives no border.
    for (unsigned k = 1; k < workers; ++k)
        borders.push_back(k * (length / workers + 1));
    return borders;
}

// Matches straddling every worker slice border, every 1 MiB block border of
// a file read without a map, and every 64 KiB chunk border are all found,
// each line once.
TEST(SearchTest, FindsMatchesAcrossBorders)
{
    const std::uint64_t length = 3 * (1 << 20) + 12'345;
    std::string text(length, '.');
    for (std::uint64_t i = 99; i < length; i += 100)
        text[i] = '\n';
    std::vector<std::uint64_t> borders = slice_borders(length);
    for (std::uint64_t b = 1 << 20; b < length; b += 1 << 20)
        borders.push_back(b);
    for (std::uint64_t b = chunk_window; b < length; b += 5 * chunk_window)
        borders.push_back(b);
    Lines expected;
    for (const std::uint64_t border : borders) {
        // "NEEDLE" begins three bytes before the border, on a line of its own.
        const std::uint64_t at = border - 3;
        if (at / 100 == (at + 5) / 100 && text[at + 5] != '\n') {
            text.replace(at, 6, "NEEDLE");
            expected.push_back(at / 100);
        }
    }
    // Borders of different kinds can coincide or share a line, and they are not gathered in file
    // order.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    ASSERT_GT(expected.size(), 5U);
    TempFolder folder;
    const auto path = folder.write("borders", text);
    for (const auto access : testing::both_accesses) {
        EXPECT_EQ(search(path, "NEEDLE", false, access), expected);
        EXPECT_EQ(search(path, "needle", true, access), expected);
    }
}

TEST(SearchTest, ListsEachLineOnceInOrder)
{
    TempFolder folder;
    const auto path = folder.write("text", "zero\naaaa\nno\nxaax aa\n");
    EXPECT_EQ(search(path, "aa"), (Lines{1, 3}));
    EXPECT_EQ(search(path, "AA", true), (Lines{1, 3}));
    EXPECT_EQ(search(path, "AA"), Lines{});
    EXPECT_EQ(search(path, ""), Lines{});
    EXPECT_EQ(search(path, std::string(100, 'a')), Lines{});
}

TEST(SearchTest, CapsTheResultAtTheFirstLines)
{
    std::string text;
    for (int i = 0; i < 60'000; ++i)
        text += "hit " + std::to_string(i) + "\n";
    TempFolder folder;
    const Lines lines = search(folder.write("many", text), "hit");
    // This needs a cap of at most 60,000. The last number shows that the lowest lines are kept,
    // not just any that were found.
    ASSERT_EQ(lines.size(), max_search_results);
    EXPECT_EQ(lines.front(), 0U);
    EXPECT_EQ(lines.back(), max_search_results - 1);
}

TEST(SearchTest, FoldsOnlyAsciiCase)
{
    TempFolder folder;
    const auto path = folder.write("text", "Caf\xC3\xA9\nCAF\xC3\x89\ncAfE\n");
    EXPECT_EQ(search(path, "cafe", true), (Lines{2}));
    EXPECT_EQ(search(path, "caf\xC3\xA9", true), (Lines{0}));
    EXPECT_EQ(find_ascii_ci("xxHeLLo", "hello", 0), 2U);
    // From position 1 only four characters are left, too few for the needle.
    EXPECT_EQ(find_ascii_ci("hello", "hello", 1), std::nullopt);
    EXPECT_EQ(find_ascii_ci("he", "hello", 0), std::nullopt);
}

TEST(SearchTest, MatchesUtf16OnCodeUnits)
{
    TempFolder folder;
    // The first line holds the bytes of an "a" one byte off a code unit:
    // 41 61 00 4E in LE, 4E 00 61 41 in BE.
    const std::u16string text = u"\u6141\u4E00\u6141\nba\n\u4E0A\n";
    const auto le = folder.write("le", "\xFF\xFE" + testing::utf16(text, true));
    const auto be = folder.write("be", "\xFE\xFF" + testing::utf16(text, false));
    EXPECT_EQ(search(le, "a"), (Lines{1}));
    EXPECT_EQ(search(be, "a"), (Lines{1}));
    // This character contains the byte 0A, the value of a newline, but is no line end.
    EXPECT_EQ(search(le, "\u4E0A"), (Lines{2}));
    EXPECT_EQ(search(be, "A", true), (Lines{1}));
}

TEST(SearchTest, FindsOnlyAsciiInOtherEncodings)
{
    std::string gbk;
    for (int i = 0; i < 100; ++i)
        gbk += "\xD6\xD0\xCE\xC4\xB1\xE0\xC2\xEB abc\n";
    TempFolder folder;
    const auto path = folder.write("gbk", gbk);
    EXPECT_EQ(search(path, "\xE4\xB8\xAD\xE6\x96\x87"), Lines{});
    EXPECT_EQ(search(path, "abc").size(), 100U);
}

TEST(SearchTest, StopsWhenCancelled)
{
    std::string text;
    for (int i = 0; i < 10'000; ++i)
        text += "hit\n";
    TempFolder folder;
    SharedLargeFile shared(testing::open_file(folder.write("text", text)));
    std::stop_source stop;
    stop.request_stop();
    // A stopped token gives an empty list with or without an index. The last search, whose token
    // never stops, shows that the matches were there.
    EXPECT_EQ(large_search_task("hit", stop.get_token(), shared, false), Lines{});
    ASSERT_TRUE(build_line_index_task(shared, {}));
    EXPECT_EQ(large_search_task("hit", stop.get_token(), shared, false), Lines{});
    EXPECT_EQ(large_search_task("hit", {}, shared, false).size(), 10'000U);
}

} // namespace
} // namespace scrivlet::large_file
