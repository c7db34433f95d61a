/*
 * Opens files through MappedFile, by mapping or by positioned reads, and checks the encoding,
 * ranges and errors it gives back. Several tests then change the file on disk behind the open
 * object. After a truncation a map goes on giving bytes and reports the change separately, while a
 * positioned read fails. The line index must turn a truncation into FileChanged but accept growth.
 * The last test works one level lower, on MappedRegion, with an unguarded map of the same file
 * beside it.
 */
#include "src/io/large_file/line_index.h"
#include "src/io/large_file/mapped_file.h"
#include "src/platform/mapped_region.h"
#include "src/platform/unique_fd.h"

#include "tests/io/large_file/test_files.h"

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivlet::large_file {
namespace {

using testing::TempFolder;

struct SniffCase {
    const char* name;
    std::string bytes;
    EncodingTag tag;
    std::uint64_t bom_length;
};

// The sniffer has to take the incomplete character at the end of its sample as cut, not as
// invalid, or the file would no longer count as UTF-8.
std::string utf8_cut_at_sniff_end()
{
    // 8191 ASCII bytes, then a three-byte character that the 8192-byte
    // sample cuts after its first byte.
    return std::string(8191, 'a') + "\xE4\xB8\xAD" + "tail";
}

TEST(MappedFileTest, SniffsEncodingFromTheFirstBytes)
{
    // The unmarked UTF-16 case stays Utf8: its ASCII letters are stored with NUL bytes between
    // them, and both are valid UTF-8.
    const SniffCase cases[] = {
        {"utf8_bom", "\xEF\xBB\xBFhello\n", EncodingTag::Utf8Bom, 3},
        {"utf16le_bom", "\xFF\xFE" + testing::utf16(u"hi\n", true), EncodingTag::Utf16Le, 2},
        {"utf16be_bom", "\xFE\xFF" + testing::utf16(u"hi\n", false), EncodingTag::Utf16Be, 2},
        {"bom_only", "\xFF\xFE", EncodingTag::Utf16Le, 2},
        {"utf16le_without_bom", testing::utf16(u"plain ascii\n", true), EncodingTag::Utf8, 0},
        {"ascii", "just text\n", EncodingTag::Utf8, 0},
        {"cut_multibyte", utf8_cut_at_sniff_end(), EncodingTag::Utf8, 0},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MappedFile file = testing::open_file(folder.write(c.name, c.bytes));
        EXPECT_EQ(file.encoding().tag, c.tag);
        EXPECT_EQ(file.bom_length(), c.bom_length);
        EXPECT_EQ(file.length(), c.bytes.size());
    }
}

TEST(MappedFileTest, HandsNonUtf8TextToTheDetector)
{
    // GBK text: "中文编码检测" repeated, which is not valid UTF-8.
    std::string gbk;
    // Gives 200 lines of 29 bytes, 5800 in all, which fit inside the 8192-byte sample. The first
    // pair already breaks UTF-8, since 0xD0 cannot follow the lead byte 0xD6.
    for (int i = 0; i < 200; ++i)
        gbk += "\xD6\xD0\xCE\xC4\xB1\xE0\xC2\xEB\xBC\xEC\xB2\xE2\xA3\xAC\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6\xB2\xE2\xCA"
               "\xD4\xA1\xA3\n";
    TempFolder folder;
    const MappedFile file = testing::open_file(folder.write("gbk.txt", gbk));
    EXPECT_EQ(file.encoding().tag, EncodingTag::Legacy);
    EXPECT_FALSE(file.encoding().legacy_name.empty());
    EXPECT_EQ(file.bom_length(), 0U);
}

TEST(MappedFileTest, ReadRangeClampsToTheFile)
{
    TempFolder folder;
    const auto path = folder.write("text", "0123456789");
    for (const auto access : testing::both_accesses) {
        const MappedFile file = testing::open_file(path, access);
        EXPECT_EQ(file.is_mapped(), access == MappedFile::Access::MapWhenPossible);
        // The end is exclusive. An end past the 10 bytes is cut to 10, so 8 to 100 gives "89", and
        // a start at or past the end gives an empty string, not an error.
        EXPECT_EQ(*file.read_range(2, 5), "234");
        EXPECT_EQ(*file.read_range(8, 100), "89");
        EXPECT_EQ(*file.read_range(10, 5), "");
        EXPECT_EQ(*file.read_range(10, 20), "");
        EXPECT_EQ(*file.read_range(50, 60), "");
    }
}

TEST(MappedFileTest, RefusesWhatCannotBeOpened)
{
    TempFolder folder;
    const auto missing = folder.path() / "missing.txt";
    const auto opened = MappedFile::open(missing);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().failure, Failure::OpenFailed);
    EXPECT_EQ(opened.error().detail, missing.string());

    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A blocking open of a FIFO for reading waits for a writer, and none comes here. The open has
    // to return with an error, or this test hangs.
    const auto from_fifo = MappedFile::open(fifo);
    ASSERT_FALSE(from_fifo);
    EXPECT_EQ(from_fifo.error().failure, Failure::OpenFailed);
    EXPECT_EQ(from_fifo.error().detail, fifo.string());
}

// Another program truncating the file under the map must not crash us: the
// missing pages read as zeros and the file reports the change.
TEST(MappedFileTest, SurvivesTruncationWhileMapped)
{
    TempFolder folder;
    std::string text;
    for (int i = 0; i < 100'000; ++i)
        text += "line of text\n";
    const auto path = folder.write("shrinking.txt", text);
    const MappedFile file = testing::open_file(path);
    ASSERT_TRUE(file.is_mapped());
    EXPECT_FALSE(file.truncated_since_open());

    // The file shrinks from 1,300,000 bytes to 100. Its first page still has file content behind
    // it, so byte 50 keeps its value; the page of the last byte has none, and touching it raises
    // SIGBUS.
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    const std::string_view bytes = file.mapped_bytes();
    EXPECT_EQ(bytes[text.size() - 1], '\0');
    EXPECT_EQ(bytes[50], text[50]);
    EXPECT_TRUE(file.truncated_since_open());

    const auto index = build_line_index(file, {}, {});
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().failure, Failure::FileChanged);
}

TEST(MappedFileTest, PositionedReadsReportTruncationAsAnError)
{
    TempFolder folder;
    const auto path = folder.write("shrinking.txt", std::string(100'000, 'x'));
    const MappedFile file = testing::open_file(path, MappedFile::Access::PositionedReads);
    ASSERT_EQ(::truncate(path.c_str(), 10), 0);
    // The range fits the length at opening, so it is not clamped to the 10 bytes left: the whole
    // read fails.
    EXPECT_FALSE(file.read_range(0, 100'000));
    EXPECT_TRUE(file.truncated_since_open());
}

// A log that grows while shown is still indexed as far as it was opened;
// only a job about to replace the file treats growth as a change.
TEST(MappedFileTest, AppendingIsNoTruncation)
{
    TempFolder folder;
    const auto path = folder.write("log", "one\ntwo\n");
    const MappedFile file = testing::open_file(path);
    std::ofstream(path, std::ios::app) << "three\n";
    EXPECT_FALSE(file.truncated_since_open());
    EXPECT_TRUE(file.changed_since_open());
    const auto index = build_line_index(file, {}, {});
    ASSERT_TRUE(index);
    EXPECT_EQ(index->line_count, 2U);
}

using MappedRegionDeathTest = ::testing::Test;

// The guard only answers for its own maps; any other bus error still ends
// the process as before.
TEST(MappedRegionDeathTest, LeavesOtherBusErrorsFatal)
{
    TempFolder folder;
    const auto path = folder.write("other", std::string(1 << 16, 'x'));
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY));
    auto guarded = platform::MappedRegion::map_read_only(fd.get(), 1 << 16);
    ASSERT_TRUE(guarded);
    void* raw = ::mmap(nullptr, 1 << 16, PROT_READ, MAP_SHARED, fd.get(), 0);
    ASSERT_NE(raw, MAP_FAILED);
    // Both maps lose their backing at once. The guarded one is read first, so its fault has been
    // answered before the raw map shows that the signal is still fatal elsewhere.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(guarded->bytes()[40'000], '\0');
    EXPECT_TRUE(guarded->truncated());
    // The statement runs in a child process, so its death leaves this test running. The volatile
    // keeps the compiler from dropping the unused read that has to fault.
    EXPECT_EXIT(
        {
            volatile char c = static_cast<const char*>(raw)[40'000];
            (void)c;
        },
        ::testing::KilledBySignal(SIGBUS), "");
    EXPECT_EXIT(std::raise(SIGBUS), ::testing::KilledBySignal(SIGBUS), "");
    ::munmap(raw, 1 << 16);
}

} // namespace
} // namespace scrivlet::large_file
