#include "src/io/large_file/large_file.h"
#include "src/io/large_file/large_file_tasks.h"
#include "src/io/large_file/line_index.h"

#include "tests/io/large_file/test_files.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stop_token>
#include <utility>
#include <vector>

namespace scrivlet::large_file {
namespace {

// A block reader's work: the start of `text` copied into the block's buffer.
std::string_view copy_into(std::span<char> buffer, std::string_view text)
{
    std::copy_n(text.data(), buffer.size(), buffer.data());
    return {buffer.data(), buffer.size()};
}

using testing::TempFolder;

struct IndexCase {
    const char* name;
    std::string bytes;
    std::uint64_t line_count;
    // All lines as LargeFile::lines returns them.
    std::string lines;
};

std::vector<IndexCase> index_cases()
{
    const std::string le = "\xFF\xFE";
    const std::string be = "\xFE\xFF";
    const std::string sniffed_ascii(8192, 'a');
    return {
        {"lf", "a\nb\n", 2, "a\nb\n"},
        {"no_final_break", "a\nb", 2, "a\nb\n"},
        {"crlf", "a\r\nb\r\n", 2, "a\nb\n"},
        {"lone_cr", "a\rb\rc", 1, "a\rb\rc\n"},
        {"empty", "", 0, ""},
        {"only_break", "\n", 1, "\n"},
        {"empty_lines", "\n\nx\n\n", 4, "\n\nx\n\n"},
        {"utf8_bom", "\xEF\xBB\xBFx\ny", 2, "x\ny\n"},
        // Past the sniffed bytes, so the file still counts as UTF-8.
        {"invalid_utf8", sniffed_ascii + "\na\xFF\nb\n", 3, sniffed_ascii + "\na\xEF\xBF\xBD\nb\n"},
        // U+0A05 and U+4E0A hold a 0x0A byte on either side of the unit.
        {"utf16le", le + testing::utf16(u"a\u0A05\u4E0A\u0A0A\r\nc\n", true), 2, "a\u0A05\u4E0A\u0A0A\nc\n"},
        {"utf16le_no_final_break", le + testing::utf16(u"\u4E0A\nz", true), 2, "\u4E0A\nz\n"},
        {"utf16be", be + testing::utf16(u"a\u0A05\u4E0A\u0A0A\r\nc\n", false), 2, "a\u0A05\u4E0A\u0A0A\nc\n"},
        {"utf16be_no_final_break", be + testing::utf16(u"\u0A0A\nz", false), 2, "\u0A0A\nz\n"},
        {"utf16_bom_only", le, 0, ""},
    };
}

LineIndex index_of(const MappedFile& file)
{
    auto index = build_line_index(file, {}, {});
    EXPECT_TRUE(index) << int(index.error().failure);
    return std::move(*index);
}

TEST(LineIndexTest, CountsLinesAndReadsThemBack)
{
    TempFolder folder;
    for (const IndexCase& c : index_cases()) {
        const auto path = folder.write(c.name, c.bytes);
        for (const auto access : testing::both_accesses) {
            SCOPED_TRACE(std::string(c.name) + (access == MappedFile::Access::PositionedReads ? " (reads)" : ""));
            SharedLargeFile shared(testing::open_file(path, access));
            ASSERT_TRUE(build_line_index_task(shared, {}));
            auto file = shared.lock();
            EXPECT_EQ(file->index()->line_count, c.line_count);
            const auto lines = file->lines(0, c.line_count + 5);
            ASSERT_TRUE(lines) << int(lines.error().failure);
            EXPECT_EQ(*lines, c.lines);
        }
    }
}

TEST(LineIndexTest, NextLineStartsAfterTheWholeBreak)
{
    TempFolder folder;
    const std::string le = "\xFF\xFE" + testing::utf16(u"ab\ncd\n", true);
    const std::string be = "\xFE\xFF" + testing::utf16(u"ab\ncd\n", false);
    const MappedFile le_file = testing::open_file(folder.write("le", le));
    const MappedFile be_file = testing::open_file(folder.write("be", be));
    // LE: "\n" is 0A 00 at offset 6; the next line starts at 8. BE: 00 0A at
    // offsets 6 and 7; the next line starts at 8 too.
    EXPECT_EQ(*index_of(le_file).line_start(1, le_file), 8U);
    EXPECT_EQ(*index_of(be_file).line_start(1, be_file), 8U);
    EXPECT_EQ(line_start_before(le_file, 9), 8U);
    EXPECT_EQ(line_start_before(be_file, 9), 8U);
    EXPECT_EQ(line_start_before(le_file, 1), 2U);
}

TEST(LineIndexTest, ChoosesStrideFromLength)
{
    EXPECT_EQ(stride_for_length(10'000'000), 1U);
    EXPECT_EQ(stride_for_length(10'000'001), 100U);
    EXPECT_EQ(stride_for_length(1'000'000'000), 100U);
    EXPECT_EQ(stride_for_length(1'000'000'001), 1000U);
}

// A file just over the first threshold gets stride 100; checkpoints and the
// refinement between them agree with a plain scan, mapped or read.
TEST(LineIndexTest, SparseCheckpointsMatchAPlainScan)
{
    std::string text;
    std::vector<std::uint64_t> starts;
    for (std::uint64_t i = 0; text.size() <= 10'000'001; ++i) {
        starts.push_back(text.size());
        text += std::string(i % 97, 'x') + "\n";
    }
    TempFolder folder;
    const auto path = folder.write("big", text);
    for (const auto access : testing::both_accesses) {
        const MappedFile file = testing::open_file(path, access);
        const LineIndex index = index_of(file);
        EXPECT_EQ(index.stride, 100U);
        EXPECT_EQ(index.line_count, starts.size());
        EXPECT_EQ(index.checkpoints[1], starts[100]);
        for (const std::uint64_t n : {0UL, 1UL, 99UL, 100UL, 12'345UL, starts.size() - 1}) {
            EXPECT_EQ(*index.line_start(n, file), starts[n]) << n;
            EXPECT_EQ(index.line_of_offset(starts[n], file), n);
            EXPECT_EQ(index.line_of_offset(starts[n] + 1, file), n + (text[starts[n]] == '\n' ? 1 : 0));
        }
    }
}

// Large files are scanned in 64 MiB slices split among threads; the last
// slice may be shorter than the thread count, or odd, and must still end.
TEST(LineIndexTest, FinishesForEverySizeAroundTheSliceBorders)
{
    constexpr std::uint64_t mib = 1ULL << 20;
    const std::string head = std::string(8192, 'a') + "\n";
    TempFolder folder;
    for (const std::uint64_t size :
        {256 * mib + 1, 256 * mib + 2, 256 * mib + 7, 320 * mib - 1, 320 * mib + 3, 320 * mib + 8}) {
        SCOPED_TRACE(size);
        // Sparse: only the head and the last byte take room on the disk.
        const auto path = folder.write("sparse", head);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size - 1)), 0);
        std::ofstream(path, std::ios::binary | std::ios::app) << '\n';
        const MappedFile file = testing::open_file(path);
        ASSERT_EQ(file.length(), size);
        const LineIndex index = index_of(file);
        EXPECT_EQ(index.line_count, 2U);
        EXPECT_EQ(*index.line_start(1, file), head.size());
        EXPECT_EQ(index.line_of_offset(size - 1, file), 1U);
    }
}

TEST(LineIndexTest, LineStartPastTheEndFails)
{
    TempFolder folder;
    const MappedFile file = testing::open_file(folder.write("five", "1\n2\n3\n4\n5\n"));
    const auto start = index_of(file).line_start(5, file);
    ASSERT_FALSE(start);
    EXPECT_EQ(start.error(), (Error{.failure = Failure::LineOutOfRange, .line = 5, .count = 5}));
}

TEST(LineIndexTest, ReportsProgressAndStopsWhenCancelled)
{
    TempFolder folder;
    const auto path = folder.write("text", std::string(3 << 20, '\n'));
    SharedLargeFile read(testing::open_file(path, MappedFile::Access::PositionedReads));
    std::vector<float> progress;
    ASSERT_TRUE(build_line_index_task(read, [&](float value) { progress.push_back(value); }));
    ASSERT_GE(progress.size(), 4U);
    EXPECT_FLOAT_EQ(progress.front(), 0.0F);
    EXPECT_FLOAT_EQ(progress.back(), 1.0F);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    SharedLargeFile cancelled(testing::open_file(path));
    std::stop_source stop;
    stop.request_stop();
    const auto result = build_line_index_task(cancelled, {}, stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().failure, Failure::Cancelled);
    EXPECT_FALSE(cancelled.index());
}

// A large file is scanned by several threads, which must all end however
// the scan ends: stopped part way, or cut short by a file that shrank while
// it was read.
TEST(LineIndexTest, AScanOfALargeFileEndsWhenStoppedOrShortenedPartWay)
{
    struct Case {
        const char* name;
        bool shorten;
        Failure failure;
    };
    for (const Case& c : {Case{"stopped", false, Failure::Cancelled}, Case{"shortened", true, Failure::FileChanged}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // Sparse, and long enough for several threads.
        const auto path = folder.write("sparse", "a\nb\n");
        ASSERT_EQ(::truncate(path.c_str(), off_t{192} << 20), 0);
        const MappedFile file = testing::open_file(path, MappedFile::Access::PositionedReads);
        std::stop_source stop;
        bool acted = false;
        const auto index = build_line_index(
            file,
            [&](float) {
                if (std::exchange(acted, true))
                    return;
                if (c.shorten)
                    ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 20), 0);
                else
                    stop.request_stop();
            },
            stop.get_token());
        ASSERT_FALSE(index);
        EXPECT_EQ(index.error().failure, c.failure);
    }
}

// A read that comes back short means the file changed under the scan, also
// when the file has its length again by the end of the scan.
TEST(LineIndexTest, AShortReadEndsTheScanAsAChangedFile)
{
    TempFolder folder;
    const auto path = folder.write("sparse", "a\nb\n");
    const off_t length = off_t{32} << 20;
    ASSERT_EQ(::truncate(path.c_str(), length), 0);
    const MappedFile file = testing::open_file(path, MappedFile::Access::PositionedReads);
    int blocks = 0;
    // Told before each block is read: the second block is read from a file
    // one block long, and the file is whole again before the third.
    const auto index = build_line_index(file,
        [&](float) {
            ++blocks;
            const off_t now = blocks == 1 ? off_t{64} << 10 : blocks == 3 ? length : 0;
            if (now != 0) {
                ASSERT_EQ(::truncate(path.c_str(), now), 0);
            }
        },
        {});
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().failure, Failure::FileChanged);
}

// Threads that each scan a part must build the index one scan in order
// builds, whatever the parts and whatever the break unit.
TEST(LineIndexTest, ParallelPartsBuildTheSameIndex)
{
    std::mt19937 random(3);
    const char alphabet[] = {'a', '\n', '\r', '\x0A', '\x00', '\x4E', '\x8A', '\xE4'};
    std::string bytes;
    for (int i = 0; i < 200'000; ++i)
        bytes.push_back(alphabet[random() % std::size(alphabet)]);
    for (const BreakUnit unit : {BreakUnit::Byte, BreakUnit::Utf16Le, BreakUnit::Utf16Be}) {
        // A length past 10 MB makes every 100th line a checkpoint; seven
        // threads on small blocks each hold several blocks while those
        // before are still counted.
        for (const auto& [length, threads] :
            {std::pair{std::uint64_t(bytes.size()), 1U}, std::pair{std::uint64_t(bytes.size()), 3U},
                std::pair{std::uint64_t(bytes.size()), 7U}, std::pair{std::uint64_t(20'000'000), 1U},
                std::pair{std::uint64_t(20'000'000), 3U}, std::pair{std::uint64_t(20'000'000), 7U}}) {
            LineIndexBuilder in_order(length, 2, unit);
            LineIndexBuilder in_parts(length, 2, unit);
            const std::string_view text(bytes);
            in_order.index_chunk_lines(text.substr(0, 70'000), 0);
            in_order.index_chunk_lines(text.substr(70'000), 70'000);
            in_parts.index_chunk_lines(text.substr(0, 70'000), 0);
            const std::uint64_t block_size = threads == 7 ? 2 * (1 + random() % 200) : 2 * (1 + random() % 9000);
            const LineIndexBuilder::BlockScan scan{70'000, text.size() - 70'000, block_size, threads};
            ASSERT_TRUE(in_parts.index_blocks_parallel(
                scan, [&](std::uint64_t, std::uint64_t offset, std::span<char> buffer) -> Result<std::string_view> {
                    return copy_into(buffer, text.substr(offset));
                }));
            const LineIndex expected = std::move(in_order).finish();
            const LineIndex got = std::move(in_parts).finish();
            EXPECT_EQ(got.line_count, expected.line_count);
            EXPECT_EQ(got.checkpoints, expected.checkpoints);
        }
    }
}

// The index finds out whether the text may be copied byte for byte: valid
// UTF-8 without a carriage return, also where a block edge cuts a character
// or a malformed sequence, and wherever the fault lies in a block that is
// scanned 64 bytes at a time.
TEST(LineIndexTest, TellsPlainUtf8WhateverTheBlockEdges)
{
    std::mt19937 random(5);
    const std::vector<std::string> pieces = {"a", "\n", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    const std::vector<std::string> faults = {
        "\r", "\xFF", "\x80", "\xC3", "\xE4\xB8", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\x80\x80\x80\x80"};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 120);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % pieces.size()];
        const bool faulty = round % 2 == 1;
        if (faulty)
            text.insert(random() % (text.size() + 1), faults[random() % faults.size()]);
        SCOPED_TRACE(text);
        LineIndexBuilder builder(text.size(), 0, BreakUnit::Byte);
        const std::uint64_t block_size = round % 4 < 2 ? 1 + random() % 7 : 60 + random() % 200;
        const LineIndexBuilder::BlockScan scan{0, text.size(), block_size, 1 + unsigned(random() % 7), true};
        ASSERT_TRUE(builder.index_blocks_parallel(
            scan, [&](std::uint64_t, std::uint64_t offset, std::span<char> buffer) -> Result<std::string_view> {
                return copy_into(buffer, std::string_view(text).substr(offset));
            }));
        EXPECT_EQ(std::move(builder).finish().plain_utf8, !faulty);
    }
}

// A thread held up in its block must not hold up the others, which go on
// past the blocks they can keep in their buffers; the index stays the same.
TEST(LineIndexTest, AThreadHeldUpInABlockLetsTheOthersGoOn)
{
    std::mt19937 random(7);
    std::string text;
    while (text.size() < 20'000)
        text += std::string(random() % 40, 'x') + "\n";
    // A length past 10 MB makes every 100th line a checkpoint.
    for (const std::uint64_t length : {std::uint64_t(text.size()), std::uint64_t(20'000'000)}) {
        LineIndexBuilder in_order(length, 0, BreakUnit::Byte);
        in_order.index_chunk_lines(text, 0);
        LineIndexBuilder in_parts(length, 0, BreakUnit::Byte);
        std::mutex mutex;
        std::condition_variable read;
        std::uint64_t last_read = 0;
        constexpr std::uint64_t block_size = 128;
        const std::uint64_t blocks = (text.size() + block_size - 1) / block_size;
        ASSERT_TRUE(in_parts.index_blocks_parallel({0, text.size(), block_size, 3},
            [&](std::uint64_t block, std::uint64_t offset, std::span<char> buffer) -> Result<std::string_view> {
                std::unique_lock lock(mutex);
                if (block == 0) {
                    read.wait(lock, [&] { return last_read + 1 == blocks; });
                } else {
                    last_read = std::max(last_read, block);
                    read.notify_all();
                }
                return copy_into(buffer, std::string_view(text).substr(offset));
            }));
        const LineIndex expected = std::move(in_order).finish();
        const LineIndex got = std::move(in_parts).finish();
        EXPECT_EQ(got.line_count, expected.line_count);
        EXPECT_EQ(got.checkpoints, expected.checkpoints);
    }
}

// While one thread is held up in the first block, the others count it in
// its stead (or give buffers up and read blocks again later). A block whose
// second read holds another number of breaks than its first ends the scan:
// the counts already given out for it would make a wrong index.
TEST(LineIndexTest, ABlockThatReadsOtherwiseTheSecondTimeEndsTheScan)
{
    std::string text;
    while (text.size() < 20'000)
        text += "line of text\n";
    constexpr std::uint64_t block_size = 128;
    const std::uint64_t blocks = (text.size() + block_size - 1) / block_size;
    LineIndexBuilder builder(20'000'000, 0, BreakUnit::Byte);
    std::mutex mutex;
    std::condition_variable read;
    std::vector<int> reads(blocks);
    bool read_again = false;
    const auto scanned = builder.index_blocks_parallel({0, text.size(), block_size, 3},
        [&](std::uint64_t block, std::uint64_t offset, std::span<char> buffer) -> Result<std::string_view> {
            std::unique_lock lock(mutex);
            const bool again = ++reads[block] > 1;
            if (again) {
                read_again = true;
                read.notify_all();
            } else if (block == 0) {
                read.wait(lock, [&] { return read_again; });
            }
            const std::string_view bytes = copy_into(buffer, std::string_view(text).substr(offset));
            if (again)
                buffer[0] = buffer[0] == '\n' ? 'x' : '\n';
            return bytes;
        });
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error().failure, Failure::FileChanged);
    EXPECT_TRUE(std::any_of(reads.begin(), reads.end(), [](int n) { return n > 1; }));
}

// A block that cannot be read ends the scan with its error; the threads
// waiting for its turn must not wait for ever.
TEST(LineIndexTest, AFailedBlockEndsEveryThreadOfTheScan)
{
    for (const std::uint64_t failing : {0U, 7U, 99U}) {
        SCOPED_TRACE(failing);
        LineIndexBuilder builder(1000, 0, BreakUnit::Byte);
        const auto scanned = builder.index_blocks_parallel({0, 1000, 10, 3},
            [&](std::uint64_t block, std::uint64_t, std::span<char> buffer) -> Result<std::string_view> {
                if (block == failing)
                    return fail(Failure::FileChanged);
                std::fill(buffer.begin(), buffer.end(), '\n');
                return std::string_view(buffer.data(), buffer.size());
            });
        ASSERT_FALSE(scanned);
        EXPECT_EQ(scanned.error().failure, Failure::FileChanged);
    }
}

} // namespace
} // namespace scrivlet::large_file
