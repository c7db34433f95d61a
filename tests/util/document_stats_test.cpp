/*
 * Checks character, word and line counts in two ways: against a table of fixed texts, and through
 * a long run of random edits after which the updated counts must equal a full recount. The random
 * run hands after_edit only the removed text, the inserted text and one whole character from each
 * side. Joined and split words must therefore be recognised from those neighbours alone.
 */
#include "src/util/document_stats.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using scrivlet::DocumentStats;

TEST(DocumentStats, CountsCharactersWordsAndLines)
{
    struct Case {
        const char* text;
        DocumentStats expected;
    };
    // The expected numbers are characters, words and lines. Characters are code points, so the 12
    // bytes of "naïve café" count as 10. Each Han or kana character is a word of its own, which
    // makes "abc中def" three words. A full stop splits a number, so "3.14" adds two.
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
        {"Ⅻ ½ ٣", {5, 3, 1}}, // Nl, No and Nd numbers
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

namespace {

// The whole character that ends just before `pos`, or starts at it.
std::string_view character_before(std::string_view text, std::size_t pos)
{
    std::size_t start = pos;
    // Continuation bytes have the form 10xxxxxx. In "a中" with pos 4 the loop stops at 2, and the
    // step after it reaches the lead byte at 1.
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start > 0)
        --start;
    return text.substr(start, pos - start);
}

std::string_view character_at(std::string_view text, std::size_t pos)
{
    if (pos >= text.size())
        return {};
    std::size_t end = pos + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return text.substr(pos, end - pos);
}

} // namespace

TEST(DocumentStats, EditsUpdateTheCountsAsARecountWould)
{
    // Whole characters only, as an editor edits them.
    const std::vector<std::string> pieces = {
        "a", "b", " ", "\n", "-", "'", "中", "文", "é", "1", ",", "ä", "\xE3\x80\x80", "x y"};
    // The fixed seed repeats the same edits on every run, so a reported step can be reproduced.
    std::mt19937 random(7);
    std::string text;
    DocumentStats stats = DocumentStats::compute(text);
    for (int step = 0; step < 3000; ++step) {
        std::vector<std::size_t> boundaries;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                boundaries.push_back(i);
        }
        std::size_t from = boundaries[random() % boundaries.size()];
        std::size_t to = boundaries[random() % boundaries.size()];
        if (from > to)
            std::swap(from, to);
        if (to - from > 6)
            to = from;
        std::string inserted;
        for (unsigned n = random() % 3; n > 0; --n)
            inserted += pieces[random() % pieces.size()];

        // The removed text and both neighbours are offsets into the old text, so they must be
        // copied before the replace below.
        const std::string removed = text.substr(from, to - from);
        const std::string previous(character_before(text, from));
        const std::string next(character_at(text, to));
        stats = stats.after_edit(previous, removed, inserted, next);
        text.replace(from, to - from, inserted);
        ASSERT_EQ(stats, DocumentStats::compute(text)) << "step " << step << " text " << text;
    }
}
