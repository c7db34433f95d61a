/*
 * Runs the sort, dedup and replace operations on small in-memory texts and compares both the new
 * text and the optional count that comes with it.
 */
#include "src/text/lines/line_operations.h"

#include <gtest/gtest.h>

using namespace scrivlet;

TEST(LineOperations, SortOrdersLinesByBytes)
{
    struct Case {
        const char* input;
        const char* sorted;
    };
    // A final line break appears in the output only if the input had one, and CRLF comes out as
    // LF. Bytes compare as unsigned, so é, which starts with 0xC3, sorts after z (0x7A).
    const Case cases[] = {
        {"b\na\n", "a\nb\n"},
        {"b\na", "a\nb"},
        {"a\n\nb\n", "\na\nb\n"},
        {"B\na\nA", "A\nB\na"},
        {"ab\na", "a\nab"},
        {"", ""},
        {"b\r\na\r\n", "a\nb\n"},
        {"\xC3\xA9\nz\n", "z\n\xC3\xA9\n"},
    };
    for (const auto& c : cases) {
        const auto result = sort_lines(c.input);
        EXPECT_EQ(result.text, c.sorted) << c.input;
        EXPECT_FALSE(result.count.has_value());
    }
}

TEST(LineOperations, DedupKeepsFirstOccurrencesAndCountsTheRest)
{
    struct Case {
        const char* input;
        const char* kept;
        std::uint64_t removed;
    };
    const Case cases[] = {
        {"a\nb\na\nb\nc\n", "a\nb\nc\n", 2},
        {"\n\n\n", "\n", 2},
        {"x\ny", "x\ny", 0},
        {"", "", 0},
        {"a\r\na\n", "a\n", 1},
    };
    for (const auto& c : cases) {
        const auto result = dedup_lines(c.input);
        EXPECT_EQ(result.text, c.kept) << c.input;
        // The count must be present even when nothing was removed: an empty optional does not
        // equal 0.
        EXPECT_EQ(result.count, c.removed) << c.input;
    }
}

TEST(LineOperations, ReplaceAllScansLeftToRightWithoutOverlaps)
{
    struct Case {
        const char* find;
        const char* replacement;
        const char* input;
        const char* output;
        std::uint64_t count;
    };
    // The scan resumes after each match: in "aaa" the first two letters become "b", and the single
    // "a" left cannot match "aa", giving "ba" and one replacement.
    const Case cases[] = {
        {"aa", "b", "aaa", "ba", 1},
        {"x", "", "axbxc", "abc", 2},
        {"q", "r", "abc", "abc", 0},
        {",", ";", "a,b,c", "a;b;c", 2},
        {"中", "文", "中中", "文文", 2},
    };
    for (const auto& c : cases) {
        const auto result = replace_all(c.find, c.replacement, c.input);
        EXPECT_EQ(result.text, c.output) << c.find;
        EXPECT_EQ(result.count, c.count) << c.find;
    }
}
