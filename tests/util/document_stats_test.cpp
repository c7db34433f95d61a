#include "src/util/document_stats.h"

#include <gtest/gtest.h>

using scrivlet::DocumentStats;

TEST(DocumentStats, CountsCharactersWordsAndLines)
{
    struct Case {
        const char* text;
        DocumentStats expected;
    };
    const Case cases[] = {
        {"", {0, 0, 1}},
        {"\n", {1, 0, 2}},
        {"x", {1, 1, 1}},
        {"naïve café", {10, 2, 1}},
        {"don't stop-now", {14, 2, 1}},
        {"中文 text", {7, 3, 1}},
        {"a,b", {3, 2, 1}},
        {"snake_case x2 3.14", {18, 4, 1}},
        {"ひらがなカタカナ", {8, 8, 1}},
        {"第一章。概述！", {7, 5, 1}},
        {"abc中def", {7, 3, 1}},
        {"Ⅻ ½ ٣", {5, 3, 1}},      // Nl, No and Nd numbers
        {"a\r\nb\n\nc", {7, 3, 4}}, // CR is a separator, lines count LF only
        {"😀 emoji", {7, 1, 1}},
    };
    for (const auto& c : cases) {
        const auto stats = DocumentStats::compute(c.text);
        EXPECT_EQ(stats.chars, c.expected.chars) << c.text;
        EXPECT_EQ(stats.words, c.expected.words) << c.text;
        EXPECT_EQ(stats.lines, c.expected.lines) << c.text;
    }
}
