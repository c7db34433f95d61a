/*
 * Checks line access to large files through a line index and a cache of decoded chunks. Most tests
 * write a file to a temporary folder, build its index, then lock the shared file and read line
 * ranges or single chunks. A line belongs to the chunk in which it ends, and a very long one is
 * cached by its start only, so lines() must still deliver the rest when asked for the whole line.
 * Returned lines end in LF, the last one included.
 */
#include "src/io/large_file/chunk_cache.h"
#include "src/io/large_file/chunk_decoder.h"
#include "src/io/large_file/large_file.h"
#include "src/io/large_file/large_file_tasks.h"

#include "tests/io/large_file/test_files.h"

#include <random>

namespace scrivlet::large_file {
namespace {

using testing::TempFolder;

// lines() fails without the index, so it is built here before the file is handed out.
std::unique_ptr<SharedLargeFile> indexed(
    const std::filesystem::path& path, MappedFile::Access access = MappedFile::Access::MapWhenPossible)
{
    auto shared = std::make_unique<SharedLargeFile>(testing::open_file(path, access));
    EXPECT_TRUE(build_line_index_task(*shared, {}));
    return shared;
}

// Lines of a plain byte text, each ended by one line feed, CR before LF dropped.
std::vector<std::string> reference_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final line feed leaves start at the end of the text, so it adds no empty line: "a\n" is
    // one line, "a\nb" two.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool has_feed = end != std::string::npos;
        if (!has_feed)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (has_feed && !line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line + "\n");
        start = end + 1;
    }
    return lines;
}

TEST(LargeFileTest, LongLineLeavesEmptyChunksBehind)
{
    const std::string long_line(200 * 1024, 'L');
    const std::string text = "ten bytes\n" + long_line + "\nafter\n";
    TempFolder folder;
    const auto path = folder.write("long", text);
    for (const auto access : testing::both_accesses) {
        auto shared = indexed(path, access);
        auto file = shared->lock();
        // The long line starts at 10 and its feed is at 204,810, in chunk 3, which begins at
        // 196,608. Chunks 1 and 2 lie wholly inside the line, and no line ends there, so they are
        // empty.
        EXPECT_EQ(file->chunk(1)->text, "");
        EXPECT_EQ(file->chunk(2)->text, "");
        // The cache keeps the start of the long line only.
        const DecodedChunk third = *file->chunk(3);
        EXPECT_TRUE(third.head_only);
        EXPECT_EQ(third.text, long_line.substr(0, chunk_window) + "\nafter\n");
        EXPECT_EQ(third.first_line, 1U);
        EXPECT_EQ(third.end_line, 3U);
        EXPECT_EQ(*file->lines(1, 3), long_line + "\nafter\n");
        EXPECT_EQ(*file->lines(1, 3, LineRead{100}), long_line.substr(0, 100) + "\nafter\n");
        EXPECT_EQ(*file->lines(0, 1), "ten bytes\n");
    }
}

// A line too long to decode shows its start, decoded from its first bytes
// only, without the character those bytes cut; readers of whole lines still
// get it whole.
TEST(LargeFileTest, ALongLineIsDecodedForItsStartInItsEncoding)
{
    const auto repeat = [](std::string_view unit, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i)
            out += unit;
        return out;
    };
    // Counted after the mark, the x takes 2 bytes and 16,383 pairs take 65,532, together 65,534:
    // the 64 KiB cut falls between the halves of the next pair. In UTF-8, ab and 21,844 characters
    // of 3 bytes reach 65,534 too.
    const std::u16string emoji_line = u"x" + [] {
        std::u16string out;
        for (int i = 0; i < 50'000; ++i)
            out += u"\U0001F600";
        return out;
    }();
    const struct {
        const char* name;
        std::string bytes;
        // The first line as decoded from its first 64 KiB, which end inside
        // a character.
        std::string head;
    } cases[] = {
        {"utf8", "ab" + repeat("中", 100'000) + "\nafter\n", "ab" + repeat("中", 21'844)},
        {"utf8-bom",
            "\xEF\xBB\xBF"
            "ab" + repeat("中", 100'000)
                + "\nafter\n",
            "ab" + repeat("中", 21'844)},
        {"utf16le", "\xFF\xFE" + testing::utf16(emoji_line + u"\nafter\n", true), "x" + repeat("😀", 16'383)},
        {"utf16be", "\xFE\xFF" + testing::utf16(emoji_line + u"\nafter\n", false), "x" + repeat("😀", 16'383)},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        auto shared = indexed(folder.write(c.name, c.bytes));
        auto file = shared->lock();
        ASSERT_EQ(file->index()->line_count, 2U) << c.name;
        const std::uint64_t last = (c.bytes.size() - 1) / chunk_window;
        const DecodedChunk chunk = *file->chunk(last);
        EXPECT_TRUE(chunk.head_only) << c.name;
        EXPECT_EQ(chunk.text, c.head + "\nafter\n") << c.name;
        // Five bytes of UTF-8 end on a whole character in every case: ab and 中 are 2 + 3, x and
        // the emoji 1 + 4.
        EXPECT_EQ(*file->lines(0, 2, LineRead{5}), c.head.substr(0, 5) + "\nafter\n") << c.name;
        const std::string whole = *file->lines(0, 1);
        EXPECT_TRUE(whole.starts_with(c.head)) << c.name;
        EXPECT_GT(whole.size(), 3 * c.head.size()) << c.name;
    }
}

TEST(LargeFileTest, HeadsOfLegacyTextEndOnWholeCharacters)
{
    const struct {
        const char* encoding;
        std::string character;
        std::string decoded;
    } cases[] = {
        {"GBK", "\xD6\xD0", "中"},
        {"Shift_JIS", "\x82\xA0", "あ"},
        {"gb18030", "\x81\x30\x81\x30", "\u0080"},
        {"windows-1252", "\xE9", "é"},
    };
    for (const auto& c : cases) {
        std::string head = "a";
        while (head.size() + c.character.size() <= 1000)
            head += c.character;
        // For GBK the loop stops at 999 bytes, which is a and 499 characters; the lead byte added
        // below makes 1000 and must leave no trace, not even U+FFFD. For windows-1252 nothing is
        // added.
        const std::size_t whole = (head.size() - 1) / c.character.size();
        std::string expected = "a";
        for (std::size_t i = 0; i < whole; ++i)
            expected += c.decoded;
        // The head ends inside the next character when it has several bytes.
        head += c.character.substr(0, c.character.size() - 1);
        EXPECT_EQ(decode_head_and_rest(head, "b\n", TextEncoding::legacy(c.encoding)), expected + "\nb\n")
            << c.encoding;
    }
}

// One line past the limit of a whole decode: the view still gets its start,
// and the cache holds no more for it than for a short line.
TEST(LargeFileTest, ALineOverTheWholeDecodeLimitStillShowsItsStart)
{
    TempFolder folder;
    const auto path = folder.path() / "sparse";
    {
        std::ofstream(path, std::ios::binary) << "开头 text";
    }
    // The rest of the line reads as zeros and takes no disk.
    std::filesystem::resize_file(path, (256ULL << 20) + chunk_window + 5);
    auto shared = indexed(path);
    auto file = shared->lock();
    ASSERT_EQ(file->index()->line_count, 1U);
    // The two Chinese characters take 3 bytes each and the space one, so nine bytes reach as far
    // as "te".
    const auto shown = file->lines(0, 1, LineRead{9});
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, "开头 te\n");
    const std::uint64_t last = (file->file().length() - 1) / chunk_window;
    EXPECT_LE(file->chunk(last)->text.size(), chunk_window + 1);
    // Without a LineRead the whole line is asked for, and that is refused instead of being cut
    // short unnoticed.
    const auto whole = file->lines(0, 1);
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().failure, Failure::LineTooLong);
}

TEST(LargeFileTest, EdgeRangesAndByteOrderMark)
{
    TempFolder folder;
    auto shared = indexed(folder.write("bom",
        "\xEF\xBB\xBF"
        "first\nsecond"));
    auto file = shared->lock();
    // Offsets inside the mark give the start of the first line, 3, since the mark is not part of
    // the text.
    for (const std::uint64_t p : {0, 1, 3})
        EXPECT_EQ(file->line_start_before(p), 3U) << p;
    EXPECT_EQ(*file->lines(0, 1), "first\n");
    EXPECT_EQ(*file->lines(1, 2), "second\n");
    // A reversed range, and one that starts at the line count, give empty text and no error.
    EXPECT_EQ(*file->lines(10, 5), "");
    EXPECT_EQ(*file->lines(2, 12), "");
}

TEST(LargeFileTest, LinesNeedTheIndex)
{
    TempFolder folder;
    SharedLargeFile shared(testing::open_file(folder.write("text", "a\r\nb\r\nc")));
    auto file = shared.lock();
    const auto lines = file->lines(0, 1);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error().failure, Failure::IndexNotReady);
    // The first lines can be had without an index; asking for more lines than exist gives those
    // there are.
    EXPECT_EQ(*file->leading_lines(2), "a\nb\n");
    EXPECT_EQ(*file->leading_lines(9), "a\nb\nc\n");
}

// Any range of lines reads back as a plain split of the text would give,
// across chunk borders, lines of every length, CRLF endings and empty lines.
TEST(LargeFileTest, LineRangesMatchAPlainSplit)
{
    std::mt19937 random(7);
    std::string text;
    while (text.size() < 700'000) {
        // About one line in eight may have up to 89,999 bytes, more than a chunk window, so a line
        // can run through a whole chunk. The fixed seed gives the same text in every run.
        const auto length = random() % 8 == 0 ? random() % 90'000 : random() % 200;
        text += std::string(length, static_cast<char>('a' + random() % 26));
        text += random() % 5 == 0 ? "\r\n" : "\n";
    }
    text += "tail without break";
    const std::vector<std::string> expected = reference_lines(text);
    TempFolder folder;
    const auto path = folder.write("mixed", text);
    for (const auto access : testing::both_accesses) {
        auto shared = indexed(path, access);
        auto file = shared->lock();
        ASSERT_EQ(file->index()->line_count, expected.size());
        for (int round = 0; round < 200; ++round) {
            const std::uint64_t a = random() % expected.size();
            // b may pass the last line, where lines() has to stop without an error, and may equal
            // a, which gives empty text.
            const std::uint64_t b = a + random() % 80;
            std::string want;
            for (std::uint64_t n = a; n < std::min<std::uint64_t>(b, expected.size()); ++n)
                want += expected[n];
            ASSERT_EQ(*file->lines(a, b), want) << a << ".." << b;
        }
    }
}

TEST(LargeFileTest, Utf16LinesMatchAcrossChunks)
{
    std::u16string text;
    std::vector<std::string> expected;
    for (int i = 0; text.size() < 200'000; ++i) {
        // Both characters hold a 0A byte, in big-endian order even side by side (4E 0A 0A 05), and
        // only a whole 000A unit may end a line.
        const std::u16string line = u"\u4E0A\u0A05 line " + std::u16string(static_cast<std::size_t>(i % 300), u'x');
        text += line + u"\r\n";
        expected.push_back("\u4E0A\u0A05 line " + std::string(static_cast<std::size_t>(i % 300), 'x') + "\n");
    }
    TempFolder folder;
    for (const bool little_endian : {true, false}) {
        const auto path =
            folder.write("utf16", (little_endian ? "\xFF\xFE" : "\xFE\xFF") + testing::utf16(text, little_endian));
        auto shared = indexed(path);
        auto file = shared->lock();
        ASSERT_EQ(file->index()->line_count, expected.size());
        std::string all;
        for (const auto& line : expected)
            all += line;
        EXPECT_EQ(*file->lines(0, expected.size()), all);
    }
}

TEST(LargeFileTest, CacheEvictsTheLeastRecentlyUsed)
{
    LruCache<int> cache(3);
    cache.insert(1, 10);
    cache.insert(2, 20);
    cache.insert(3, 30);
    // find makes 1 the most recently used, while contains leaves the order alone, so 2 and not 1
    // goes when 4 arrives.
    EXPECT_EQ(*cache.find(1), 10);
    EXPECT_TRUE(cache.contains(2));
    cache.insert(4, 40);
    EXPECT_FALSE(cache.contains(2));
    EXPECT_TRUE(cache.contains(1));
    // A key already present gets its new value in place and pushes nothing out.
    cache.insert(1, 11);
    EXPECT_EQ(cache.size(), 3U);
    EXPECT_EQ(*cache.find(1), 11);
}

TEST(LargeFileTest, TryLockNeverWaitsForAJob)
{
    TempFolder folder;
    SharedLargeFile shared(testing::open_file(folder.write("text", "x\n")));
    {
        auto held_by_job = shared.lock();
        // try_lock comes back empty while the lock is held; the inner scope has to end before the
        // second try can succeed.
        EXPECT_FALSE(shared.try_lock());
    }
    EXPECT_TRUE(shared.try_lock());
}

TEST(LargeFileTest, PrefetchFillsTheCacheAroundTheViewport)
{
    std::string text;
    for (int i = 0; text.size() < 20 * chunk_window; ++i)
        text += "line " + std::to_string(i) + "\n";
    TempFolder folder;
    auto shared = indexed(folder.write("text", text));
    prefetch_chunks_task(*shared, 64 * 10);
    auto file = shared->lock();
    // Chunk 10 and three on either side are cached, the rest not. The check comes before lines(),
    // which may bring further chunks in.
    for (std::uint64_t k = 0; k < 20; ++k)
        EXPECT_EQ(file->has_chunk(k), k >= 7 && k < 14) << k;
    const auto line = *file->lines(1000, 1001);
    EXPECT_EQ(line, "line 1000\n");
}

} // namespace
} // namespace scrivlet::large_file
