/*
 * Pins down how text files are loaded and saved: which encoding is detected, what becomes of marks
 * and line breaks, which files are refused and which bytes come out. Tests put raw bytes into the
 * fixture's folder, load them and compare text, encoding and flags, or save text and compare the
 * bytes on disk. The encoding and the CRLF flag link both halves, since the loaded text no longer
 * shows either.
 */
#include "src/io/file/read_text_file.h"
#include "src/io/file/write_text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace scrivlet;

std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

const fs::path data_folder = fs::path(SCRIVLET_SOURCE_DIR) / "tests/io/file/data";

class TextFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep test processes that run side by side apart. Removing
        // first clears what a crashed run with the same process id may have left.
        dir_ = fs::temp_directory_path()
            / ("text_files_" + std::to_string(::getpid()) + "_"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Calls with the default name overwrite one file. A char pointer ends at its first NUL as a
    // string_view, so content with NUL bytes has to come as a std::string built with its length.
    fs::path file_with(std::string_view bytes, const char* name = "doc.txt")
    {
        auto path = dir_ / name;
        write_bytes(path, bytes);
        return path;
    }

    // ASSERT macros return no value and cannot be used here, so a failed load is recorded and the
    // caller goes on with an empty LoadedText.
    LoadedText read_ok(const fs::path& path)
    {
        auto loaded = read_text_file(path);
        EXPECT_TRUE(loaded) << path << ": kind " << (loaded ? -1 : int(loaded.error().kind()));
        return loaded ? std::move(*loaded) : LoadedText{};
    }

    fs::path dir_;
};

TEST_F(TextFiles, SamplesRoundTripByteForByte)
{
    struct Sample {
        const char* file;
        EncodingTag tag;
        const char* legacy_name;
        bool crlf;
        const char* utf8_original; // the same text in UTF-8, LF endings
    };
    const Sample samples[] = {
        {"utf8.md", EncodingTag::Utf8, "", false, "utf8.md"},
        {"utf8-crlf.md", EncodingTag::Utf8, "", true, "utf8.md"},
        {"utf8-bom.md", EncodingTag::Utf8Bom, "", false, nullptr},
        {"utf8-bom-crlf.md", EncodingTag::Utf8Bom, "", true, nullptr},
        {"utf16le.txt", EncodingTag::Utf16Le, "", false, nullptr},
        {"utf16le-crlf.txt", EncodingTag::Utf16Le, "", true, nullptr},
        {"utf16be.txt", EncodingTag::Utf16Be, "", false, nullptr},
        {"utf16be-crlf.txt", EncodingTag::Utf16Be, "", true, nullptr},
        {"gbk.txt", EncodingTag::Legacy, "GBK", false, "utf8.md"},
        {"gb18030-crlf.txt", EncodingTag::Legacy, "gb18030", true, nullptr},
        {"big5.txt", EncodingTag::Legacy, "Big5", false, nullptr},
        {"shift_jis.txt", EncodingTag::Legacy, "Shift_JIS", false, nullptr},
        {"euc-kr.txt", EncodingTag::Legacy, "EUC-KR", false, nullptr},
        {"windows-1252-crlf.txt", EncodingTag::Legacy, "windows-1252", true, nullptr},
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.file);
        const LoadedText loaded = read_ok(data_folder / sample.file);
        EXPECT_EQ(loaded.encoding.tag, sample.tag);
        EXPECT_EQ(loaded.encoding.legacy_name, sample.legacy_name);
        EXPECT_EQ(loaded.crlf, sample.crlf);
        EXPECT_EQ(loaded.text.find('\r'), std::string::npos);
        EXPECT_EQ(loaded.text.find("\xEF\xBF\xBD"), std::string::npos) << "decoded with replacements";
        if (sample.utf8_original) {
            EXPECT_EQ(loaded.text, read_bytes(data_folder / sample.utf8_original));
        }

        // Writing gets only what reading returned, so a mark or line ending lost while loading
        // would change the bytes compared below.
        const auto copy = dir_ / sample.file;
        const auto written = write_text_file(copy, loaded.text, loaded.encoding, loaded.crlf);
        ASSERT_TRUE(written);
        EXPECT_TRUE(written->unrepresentable.empty());
        EXPECT_EQ(read_bytes(copy), read_bytes(data_folder / sample.file));
    }
}

TEST_F(TextFiles, DecidesLineEndingsOnTheDecodedText)
{
    struct Case {
        const char* bytes;
        bool crlf;
        const char* text;
    };
    // Two CRLF against one bare LF set the flag, one against two do not. The text has plain LF
    // either way; a lone CR becomes LF too, without counting as CRLF.
    const Case cases[] = {
        {"", false, ""},
        {"one\r\ntwo\r\nthree\n", true, "one\ntwo\nthree\n"},
        {"one\r\ntwo\nthree\n", false, "one\ntwo\nthree\n"},
        {"one\rtwo\rthree", false, "one\ntwo\nthree"},
    };
    for (const auto& c : cases) {
        const LoadedText loaded = read_ok(file_with(c.bytes));
        EXPECT_EQ(loaded.crlf, c.crlf) << c.bytes;
        EXPECT_EQ(loaded.text, c.text) << c.bytes;
        EXPECT_EQ(loaded.encoding, TextEncoding::utf8());
        EXPECT_FALSE(loaded.line_starts);
    }
}

TEST_F(TextFiles, RefusesBinaryContentByTheFirst8192Bytes)
{
    // The length keeps the NUL bytes. The literal is split because a hex escape takes every hex
    // digit after it, and the a would become part of \xFE.
    const std::string utf16_with_mark("\xFF\xFE"
                                      "a\0b\0",
        6);
    const LoadedText utf16 = read_ok(file_with(utf16_with_mark));
    EXPECT_EQ(utf16.encoding.tag, EncodingTag::Utf16Le);
    EXPECT_EQ(utf16.text, "ab");

    const std::string same_without_mark("a\0b\0", 4);
    const auto binary = read_text_file(file_with(same_without_mark));
    ASSERT_FALSE(binary);
    EXPECT_EQ(binary.error(), LoadError::binary());

    // Index 8192 is the first byte past the examined range, so this NUL goes unnoticed; one at
    // index 8191, the last byte inside, makes the file binary.
    std::string late_zero(8192, 'x');
    late_zero.push_back('\0');
    EXPECT_TRUE(read_text_file(file_with(late_zero)));
    late_zero[8191] = '\0';
    EXPECT_FALSE(read_text_file(file_with(late_zero)));
}

TEST_F(TextFiles, ReportsIoErrorsAndRefusesNonRegularFiles)
{
    const auto missing = read_text_file(dir_ / "missing.md");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), LoadError::system(ENOENT));

    const auto folder = read_text_file(dir_);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), LoadError::system(EISDIR));

    // A FIFO without a writer would block a read forever.
    const auto fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto from_fifo = read_text_file(fifo);
    ASSERT_FALSE(from_fifo);
    EXPECT_EQ(from_fifo.error(), LoadError::refused(LoadError::Kind::NotRegular));

    // The device never runs out of bytes, so the refusal must come from the file type and not from
    // reading it to the end.
    const auto device = read_text_file("/dev/zero");
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error(), LoadError::refused(LoadError::Kind::NotRegular));
}

TEST_F(TextFiles, ReadsThroughSymbolicLinks)
{
    const auto target = file_with("linked", "target.md");
    fs::create_symlink(target, dir_ / "link.md");
    EXPECT_EQ(read_ok(dir_ / "link.md").text, "linked");
}

TEST_F(TextFiles, DetectsLegacyEncodingsOfShortInputs)
{
    struct Case {
        const char* bytes;
        const char* encoding;
        const char* text;
    };
    // In the fourth row FC 6C fits the byte ranges of a GBK pair, yet the windows-1252 reading has
    // to win. In the third, E9 stands last and has no second byte.
    const Case cases[] = {
        {"\xC4\xE3\xBA\xC3", "GBK", "你好"},
        {"# \xCF\xEE\xC4\xBF\xCB\xB5\xC3\xF7\n", "GBK", "# 项目说明\n"},
        {"caf\xE9", "windows-1252", "café"},
        {"M\xFCller", "windows-1252", "Müller"},
        {"\x80 5", "windows-1252", "€ 5"},
        {"\xFF", "windows-1252", "ÿ"},
    };
    for (const auto& c : cases) {
        const LoadedText loaded = read_ok(file_with(c.bytes));
        EXPECT_EQ(loaded.encoding, TextEncoding::legacy(c.encoding)) << c.bytes;
        EXPECT_EQ(loaded.text, c.text) << c.bytes;
    }
}

TEST_F(TextFiles, HonoursASecondByteOrderMarkAfterTheFirst)
{
    const LoadedText loaded = read_ok(file_with("\xEF\xBB\xBF\xEF\xBB\xBFx"));
    // Both marks are gone from the text; a second one left in place would stand as U+FEFF before
    // the x.
    EXPECT_EQ(loaded.encoding.tag, EncodingTag::Utf8Bom);
    EXPECT_EQ(loaded.text, "x");
}

// Surrogate pairs decode wherever they stand, the last character of the
// file too; anything unpaired, and an odd last byte, becomes U+FFFD.
TEST_F(TextFiles, DecodesUtf16SurrogatesToTheEnd)
{
    // In the first row 3D D8 00 DE reads as D83D DE00, the pair for U+1F600. In the fourth, D800
    // is followed by a instead of a low half, and the final b is half a unit, so each gives one
    // U+FFFD.
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {std::string("\xFF\xFE"
                     "a\x00"
                     "\x3D\xD8\x00\xDE",
             8),
            "a😀"},
        {std::string("\xFE\xFF"
                     "\xD8\x3D\xDE\x00",
             6),
            "😀"},
        {std::string("\xFF\xFE"
                     "\x3D\xD8\x00\xDE"
                     "b\x00",
             8),
            "😀b"},
        {std::string("\xFF\xFE"
                     "\x00\xD8"
                     "a\x00"
                     "b",
             7),
            "\uFFFDa\uFFFD"},
        {std::string("\xFF\xFE"
                     "a\x00"
                     "\x3D\xD8",
             6),
            "a\uFFFD"},
        {std::string("\xFF\xFE"
                     "\x00\xDE"
                     "a\x00",
             6),
            "\uFFFDa"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(read_ok(file_with(bytes)).text, text);
}

TEST_F(TextFiles, SizeLimitsChooseTheRoad)
{
    // The x bytes replace the short start and keep NUL out of the range checked for binary
    // content. Opening with in and out keeps the length; out alone would cut the file to nothing.
    const auto sized = [&](std::uint64_t size, const char* name) {
        auto path = dir_ / name;
        write_bytes(path, "a\nb\n");
        fs::resize_file(path, size); // the rest reads as NUL bytes beyond the first 8192
        std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
            .seekp(0)
            .write(std::string(8192, 'x').c_str(), 8192);
        return path;
    };
    // Both limits are inclusive: exactly whole_file_read_limit bytes are read whole without line
    // starts, one byte more brings line starts, and exactly text_read_limit bytes still load.
    const LoadedText whole = read_ok(sized(whole_file_read_limit, "whole.txt"));
    EXPECT_FALSE(whole.line_starts);
    EXPECT_EQ(whole.size, whole_file_read_limit);

    const LoadedText mapped = read_ok(sized(whole_file_read_limit + 1, "mapped.txt"));
    ASSERT_TRUE(mapped.line_starts);
    EXPECT_EQ(mapped.line_starts->front(), 0u);
    // The x and NUL bytes hold no line feed, so all of it is one line.
    EXPECT_EQ(mapped.line_count, 1u);

    EXPECT_TRUE(read_text_file(sized(text_read_limit, "limit.txt")));

    const auto too_large = read_text_file(sized(text_read_limit + 1, "large.txt"));
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error(), LoadError::too_large(20));
}

TEST_F(TextFiles, LargeFilesKeepStrayCarriageReturnsAndBuildLineStarts)
{
    // One CRLF among many bare LF: a small file would have it turned into LF, but past
    // whole_file_read_limit the text must equal the bytes, CR included.
    std::string bytes;
    while (bytes.size() <= whole_file_read_limit)
        bytes += "line of text\n";
    bytes += "cr\r\nend\n";
    const LoadedText loaded = read_ok(file_with(bytes));
    EXPECT_FALSE(loaded.crlf);
    EXPECT_EQ(loaded.text, bytes);
    ASSERT_TRUE(loaded.line_starts);
    const auto& starts = *loaded.line_starts;
    // Each repeated line has 13 bytes, so the second starts at 13. The last entry is the end of
    // the text, hence one entry more than there are lines.
    EXPECT_EQ(starts[1], 13u);
    EXPECT_EQ(starts.back(), bytes.size());
    EXPECT_EQ(*loaded.line_count, starts.size() - 1);

    std::string crlf_bytes;
    while (crlf_bytes.size() <= whole_file_read_limit)
        crlf_bytes += "line\r\n";
    const LoadedText crlf = read_ok(file_with(crlf_bytes, "crlf.txt"));
    EXPECT_TRUE(crlf.crlf);
    EXPECT_EQ(crlf.text.find('\r'), std::string::npos);
    EXPECT_EQ(*crlf.line_count, crlf.line_starts->size() - 1);

    std::string with_mark = "\xEF\xBB\xBF" + bytes;
    EXPECT_EQ(read_ok(file_with(with_mark, "bom.txt")).encoding.tag, EncodingTag::Utf8Bom);
}

TEST_F(TextFiles, LargeFilesThatStopBeingUtf8AreBinary)
{
    // FF alone in a small file loads as windows-1252; a large file that starts as UTF-8 gets no
    // such second reading when a bad byte turns up late.
    std::string bytes(whole_file_read_limit, 'a');
    bytes += "\xFF tail";
    const auto loaded = read_text_file(file_with(bytes));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind(), LoadError::Kind::Binary);
}

TEST_F(TextFiles, WritesLineEndingsMarksAndCharacterReferences)
{
    struct Case {
        const char* text;
        TextEncoding encoding;
        bool crlf;
        std::string bytes;
        std::vector<char32_t> unrepresentable;
    };
    // With the flag on, a CR goes before every LF, even one that has a CR already, so "a\r\nb"
    // ends up with two. Characters the encoding lacks become decimal references, 中 (U+4E2D) for
    // instance &#20013;, and are reported once however often they occur. U+20000 needs a reference
    // in GBK but has four bytes in gb18030.
    const Case cases[] = {
        {"a\nb", TextEncoding::utf8(), true, "a\r\nb", {}},
        {"a\r\nb", TextEncoding::utf8(), true, "a\r\r\nb", {}},
        {"a\nb", TextEncoding::utf8(), false, "a\nb", {}},
        {"a\n", TextEncoding::with_tag(EncodingTag::Utf8Bom), false,
            "\xEF\xBB\xBF"
            "a\n",
            {}},
        {"a\n", TextEncoding::with_tag(EncodingTag::Utf16Le), false,
            std::string("\xFF\xFE"
                        "a\0\n\0",
                6),
            {}},
        {"a\n", TextEncoding::with_tag(EncodingTag::Utf16Le), true,
            std::string("\xFF\xFE"
                        "a\0\r\0\n\0",
                8),
            {}},
        {"😀", TextEncoding::with_tag(EncodingTag::Utf16Be), false, std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), {}},
        {"x中y中😀", TextEncoding::legacy("windows-1252"), false, "x&#20013;y&#20013;&#128512;", {U'中', U'😀'}},
        {"€中", TextEncoding::legacy("GBK"), false, "\x80\xD6\xD0", {}},
        {"𠀀", TextEncoding::legacy("GBK"), false, "&#131072;", {U'𠀀'}},
        {"𠀀", TextEncoding::legacy("gb18030"), false, "\x95\x32\x82\x36", {}},
    };
    for (const auto& c : cases) {
        const auto path = dir_ / "out.txt";
        const auto written = write_text_file(path, c.text, c.encoding, c.crlf);
        ASSERT_TRUE(written) << c.text;
        EXPECT_EQ(read_bytes(path), c.bytes) << c.text;
        EXPECT_EQ(written->unrepresentable, c.unrepresentable) << c.text;
    }
}

TEST_F(TextFiles, WriteFailuresLeaveTheFileAlone)
{
    const auto path = file_with("old", "read_only.md");
    ::chmod(path.c_str(), 0444);
    const auto written = write_text_file(path, "new", TextEncoding::utf8(), false);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, WriteError::Kind::NotWritable);
    // The refusal has to come before the file is truncated, or the old text would be lost with the
    // failed write.
    EXPECT_EQ(read_bytes(path), "old");

    // Neither parent folder exists yet; the writer has to create both.
    const auto nested = dir_ / "new" / "folder" / "doc.md";
    ASSERT_TRUE(write_text_file(nested, "x", TextEncoding::utf8(), false));
    EXPECT_EQ(read_bytes(nested), "x");
}

} // namespace
