/*
 * Checks how a file's encoding is guessed from its first bytes and how legacy bytes are decoded.
 * Byte order marks, plain UTF-8 and two sample files cover the guess; short byte strings cover
 * malformed and unmapped input.
 */
#include "src/io/file/encoding_detection.h"
#include "src/io/file/legacy_codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace scrivlet;

// A file that cannot be opened yields an empty string here, not an error.
std::string sample(const char* name)
{
    std::ifstream in(std::string(SCRIVLET_SOURCE_DIR) + "/tests/io/file/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SniffEncoding, ClassifiesTheStartOfAFile)
{
    // The literals after a mark are split because a hex escape would otherwise take in the
    // following "a". The row ending in \xE4\xB8 stops inside a three-byte character, which must
    // still count as UTF-8.
    const std::pair<std::string, TextEncoding> cases[] = {
        {"\xEF\xBB\xBF"
         "abc",
            TextEncoding::with_tag(EncodingTag::Utf8Bom)},
        {"\xFF\xFE"
         "a",
            TextEncoding::with_tag(EncodingTag::Utf16Le)},
        {"\xFE\xFF", TextEncoding::with_tag(EncodingTag::Utf16Be)},
        {"plain", TextEncoding::utf8()},
        {"cut off \xE4\xB8", TextEncoding::utf8()},
        {sample("gbk.txt"), TextEncoding::legacy("GBK")},
        {sample("shift_jis.txt"), TextEncoding::legacy("Shift_JIS")},
    };
    for (const auto& [head, encoding] : cases)
        EXPECT_EQ(sniff_encoding(head), encoding) << head;
}

TEST(LegacyCodec, DecodesMalformedInputAsReplacementCharacters)
{
    EXPECT_EQ(decode_legacy("\xC4\xE3\xFF", "GBK"), "你\uFFFD");
    EXPECT_TRUE(decodes_cleanly("\xC4\xE3", "GBK"));
    EXPECT_FALSE(decodes_cleanly("\xC4\xE3\xFF", "GBK"));
    // Unmapped bytes of single-byte encodings too.
    EXPECT_EQ(decode_legacy("a\xA1", "ISO-8859-8"), "a\uFFFD");
    // These two bytes become the control characters with the same values, not replacement
    // characters.
    EXPECT_EQ(decode_legacy("\x81\x9D", "windows-1252"), "\u0081\u009D");
}

} // namespace
