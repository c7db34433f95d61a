/*
 * Checks the low-level text helpers: UTF-8 validation of whole texts, prefixes and separate
 * pieces, replacement of ill-formed bytes, trimming of Unicode white space, and counting and
 * normalizing of line endings. Most tests are tables of bytes and results; the one for long texts
 * builds its input so that faults fall around the cuts between pieces.
 */
#include "src/util/newlines.h"
#include "src/util/unicode_class.h"
#include "src/util/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace scrivlet;

TEST(Utf8, ValidatesByTheStandardByteRanges)
{
    // The rejected sequences decode to numbers but are still forbidden: C0 AF would be U+002F in
    // two bytes, ED A0 80 would be U+D800, and F4 90 80 80 would be U+110000.
    const std::pair<std::string, bool> cases[] = {
        {"", true}, {"plain ascii that is longer than one word", true}, {"中文 and ü", true},
        {"\xF0\x9F\x98\x80", true}, {"\xC0\xAF", false}, // overlong
        {"\xED\xA0\x80", false}, // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"abc\x80", false}, {"abcdefgh\xE4\xB8", false}, // cut off
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ(utf8::is_valid(bytes), valid) << bytes;

    // A prefix may end inside a character as long as more bytes could complete it. After E4 the
    // byte 41 can never fit, so that text fails at once.
    EXPECT_TRUE(utf8::is_valid_prefix("abc\xE4\xB8"));
    EXPECT_TRUE(utf8::is_valid_prefix("abc\xF0"));
    EXPECT_FALSE(utf8::is_valid_prefix("abc\xE4\x41"));
    EXPECT_FALSE(utf8::is_valid_prefix("\xFF"));
}

// A long document is checked in four pieces; a fault next to a cut between two
// pieces is found as anywhere else.
TEST(Utf8, ALongTextIsValidatedAcrossItsPieces)
{
    std::string text;
    // The loop ends at 1572867 bytes. The cuts below are then at 393216, 786433 and 1179650, which
    // lie 0, 1 and 2 bytes into a three-byte character, so each alignment is covered.
    while (text.size() < 1536 * 1024 + 1)
        text += "中";
    EXPECT_TRUE(utf8::is_valid_document(text));
    for (std::size_t piece = 1; piece < 4; ++piece) {
        const std::size_t cut = text.size() * piece / 4;
        for (std::size_t at = cut - 3; at <= cut + 3; ++at) {
            // FF occurs nowhere in UTF-8, while "a" is valid alone and only breaks the character
            // whose byte it replaces.
            for (const char fault : {'\xFF', 'a'}) {
                std::string broken = text;
                broken[at] = fault;
                EXPECT_FALSE(utf8::is_valid_document(broken)) << at << " " << int(fault);
            }
        }
        std::string continuations = text;
        // No lead byte takes more than three continuation bytes, so with four in a row at least
        // one is stray, however the cut is moved to a character's start.
        continuations.replace(cut - 1, 4, "\x80\x80\x80\x80");
        EXPECT_FALSE(utf8::is_valid_document(continuations)) << cut;
    }
}

TEST(Utf8, ValidatesPiecesWhoseScalarsStraddleTheCuts)
{
    struct Case {
        std::vector<std::string> pieces;
        bool failed;
        bool complete;
    };
    // Failed and complete are separate answers: a text that stops inside a character is neither. A
    // fault is final, as the valid "abc" after FF does not clear it. ED and E0 narrow the range of
    // the second byte, so the validator must remember the lead byte from one piece to the next.
    const Case cases[] = {
        {{"abcdefgh\xE4", "\xB8", "\xAD!"}, false, true},
        {{"\xF0\x9F", "\x98", "\x80"}, false, true},
        {{"ok\xE4\xB8"}, false, false}, // unfinished, not wrong
        {{"\xED", "\xA0\x80"}, true, false}, // surrogate across the cut
        {{"\xE0", "\x80\x80"}, true, false}, // overlong across the cut
        {{"\xE4", "A"}, true, false},
        {{"\xFF", "abc"}, true, false},
    };
    for (const auto& [pieces, failed, complete] : cases) {
        utf8::Validator validator;
        for (const auto& piece : pieces)
            validator.feed(piece);
        EXPECT_EQ(validator.failed(), failed) << pieces.front();
        EXPECT_EQ(validator.complete(), complete) << pieces.front();
    }
}

TEST(Utf8, ReplacesEachMaximalIllFormedSubpart)
{
    // The first literal is split because "b" is a hex digit and would be read as part of the
    // escape. E4 B8 is a proper start and gives one U+FFFD, but 80 cannot follow F0, so those
    // three bytes give three.
    const std::pair<std::string, std::string> cases[] = {
        {"a\xFF"
         "b",
            "a\uFFFDb"},
        {"\xE4\xB8"
         "x",
            "\uFFFDx"}, // truncated sequence is one subpart
        {"\xF0\x80\x80", "\uFFFD\uFFFD\uFFFD"}, // bad second byte: each byte alone
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"ok 中", "ok 中"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(utf8::to_valid(bytes), text);
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceButNotIllFormedBytes)
{
    struct Case {
        std::string_view text;
        std::string_view start;
        std::string_view end;
    };
    // Trimming stops at the first thing that is not white space, and an ill-formed byte is such a
    // thing: in " \x80" the end keeps both the byte and the space before it.
    const Case cases[] = {
        {"", "", ""},
        {" \t\r\n", "", ""},
        {"\u3000\u00A0标题 x\u2003", "标题 x\u2003", "\u3000\u00A0标题 x"},
        {"\u0085a\u2029", "a\u2029", "\u0085a"},
        {"\u200Ba\u200B", "\u200Ba\u200B", "\u200Ba\u200B"}, // zero-width space is no White_Space
        {"\x1F a", "\x1F a", "\x1F a"},
        {" \x80", "\x80", " \x80"},
        {"\xA0 a", "\xA0 a", "\xA0 a"}, // a stray continuation byte, not U+00A0
        {"a \xE3\x80", "a \xE3\x80", "a \xE3\x80"}, // U+3000 cut short
        {"a\xF0\x9F\x98\x80 ", "a\xF0\x9F\x98\x80 ", "a\xF0\x9F\x98\x80"},
    };
    for (const auto& [text, start, end] : cases) {
        EXPECT_EQ(trim_white_space_start(text), start) << text;
        EXPECT_EQ(trim_white_space_end(text), end) << text;
        EXPECT_EQ(trim_white_space(text), trim_white_space_end(trim_white_space_start(text))) << text;
    }
}

TEST(Newlines, CountsPairsAgainstLoneLineFeeds)
{
    struct Case {
        const char* text;
        std::size_t crlf;
        std::size_t lone_lf;
        bool crlf_wins;
    };
    // In "a\r\r\nb\n" the first carriage return belongs to no pair and is not counted. That leaves
    // one of each kind, and the tie goes to CRLF, but with no line endings at all the answer is
    // false.
    const Case cases[] = {
        {"", 0, 0, false},
        {"a\r\nb\r\nc\n", 2, 1, true},
        {"a\r\nb\nc\n", 1, 2, false},
        {"a\rb\rc", 0, 0, false},
        {"a\r\r\nb\n", 1, 1, true},
        {"a\r\n", 1, 0, true},
    };
    for (const auto& c : cases) {
        const auto counts = count_line_endings(c.text);
        EXPECT_EQ(counts.crlf, c.crlf) << c.text;
        EXPECT_EQ(counts.lone_lf, c.lone_lf) << c.text;
        EXPECT_EQ(uses_crlf(c.text), c.crlf_wins) << c.text;
    }
}

TEST(Newlines, NormalizesPairsAndLoneCarriageReturns)
{
    EXPECT_EQ(normalize_newlines("a\r\nb\rc\nd\r"), "a\nb\nc\nd\n");
    // Only the second carriage return pairs with the line feed; the first becomes a break of its
    // own, so two remain.
    EXPECT_EQ(normalize_newlines("a\r\r\nb"), "a\n\nb");
    EXPECT_EQ(normalize_newlines("no breaks"), "no breaks");
    EXPECT_EQ(normalize_newlines(""), "");
}

} // namespace
