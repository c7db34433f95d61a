/*
 * Builds patterns from queries and options, runs them through find_all and replace_all, and
 * compares what comes back with ranges and strings worked out by hand. Ranges are half-open byte
 * offsets into UTF-8 text, so one letter may be several bytes wide. A failure can come at two
 * points: build refuses a regex that does not parse, and a regex that does build can still give up
 * while it searches.
 */
#include "src/text/find/find_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scrivlet::find {
namespace {

std::vector<MatchRange> matches(std::string_view query, std::string_view text, FindOptions options = {})
{
    const auto pattern = FindPattern::build(query, options);
    EXPECT_TRUE(pattern.has_value()) << query;
    const auto result = find_all(*pattern, text);
    EXPECT_TRUE(result.has_value());
    return result->matches;
}

struct CountCase {
    std::string query;
    std::string text;
    FindOptions options;
    std::vector<MatchRange> expected;
};

TEST(FindPattern, MatchesByOptions)
{
    // Whole words follow the change between word and non-word characters: "(a)" counts in "x(a)y",
    // where x meets the bracket, but not between spaces. "日本" is six bytes long, so "go" after the
    // space starts at 7. An empty match is not reported where the match before it ended: "a*" in
    // "baaa" gives 0 and 1 to 4, and nothing at 4.
    const std::vector<CountCase> cases = {
        {"1+1", "1+1 11", {}, {{0, 3}}},
        {"a.b", "axb a.b", {}, {{4, 7}}},
        {"abc", "ABC", {}, {{0, 3}}},
        {"abc", "ABC", {.match_case = true}, {}},
        {"Ä", "ä", {}, {{0, 2}}},
        {"foo", "foobar foo", {.whole_word = true}, {{7, 10}}},
        {"(a)", "x(a)y", {.whole_word = true}, {{1, 4}}},
        {"(a)", " (a) ", {.whole_word = true}, {}},
        {"x*", "ab", {.use_regex = true}, {{0, 0}, {1, 1}, {2, 2}}},
        {"a*", "baaa", {.use_regex = true}, {{0, 0}, {1, 4}}},
        {"^a", "a\na", {.use_regex = true}, {{0, 1}}},
        {"(?m)^a", "a\na", {.use_regex = true}, {{0, 1}, {2, 3}}},
        {"(?m)^", "a\nb\n", {.use_regex = true}, {{0, 0}, {2, 2}, {4, 4}}},
        {"^", "a\n", {.use_regex = true}, {{0, 0}}},
        {"a$", "a\na\n", {.use_regex = true}, {}},
        {"a.b", "a\nb", {.use_regex = true}, {}},
        {"\\w+", "日本 go", {.use_regex = true}, {{0, 6}, {7, 9}}},
        {"$1", "a$1", {}, {{1, 3}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches(c.query, c.text, c.options), c.expected) << c.query << " in " << c.text;
}

TEST(FindPattern, InvalidPatternsAreRefused)
{
    for (const char* query : {"(", "[a", "a{2,1}", "\\"}) {
        const auto pattern = FindPattern::build(query, {.use_regex = true});
        ASSERT_FALSE(pattern.has_value()) << query;
        EXPECT_EQ(pattern.error(), PatternError::Invalid);
    }
    EXPECT_TRUE(FindPattern::build("(", {}).has_value());
}

TEST(FindPattern, RunawayBacktrackingFailsInsteadOfHanging)
{
    // The nested plus signs let forty letters be split in a huge number of ways, and the final "!"
    // keeps $ from matching, so a backtracking search has to hit its bound. replace_all hits it
    // too and returns an error, not a half-replaced text.
    const auto pattern = FindPattern::build("(a+)+$", {.use_regex = true});
    ASSERT_TRUE(pattern.has_value());
    const std::string text = std::string(40, 'a') + "!";
    const auto result = find_all(*pattern, text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), PatternError::GaveUp);
    EXPECT_FALSE(pattern->replace_all(text, "x", false).has_value());
}

TEST(FindPattern, ListStopsAtTheLimit)
{
    const auto pattern = FindPattern::build("a", {});
    const auto exact = find_all(*pattern, std::string(find_match_limit, 'a'));
    EXPECT_EQ(exact->matches.size(), find_match_limit);
    // Reaching the limit already counts as truncated, even when no further match exists. The limit
    // binds the list alone: replace_all below changes 25000 matches.
    EXPECT_TRUE(exact->truncated);
    const auto over = find_all(*pattern, std::string(25000, 'a'));
    EXPECT_EQ(over->matches.size(), find_match_limit);
    EXPECT_TRUE(over->truncated);
    const auto under = find_all(*pattern, std::string(19999, 'a'));
    EXPECT_FALSE(under->truncated);
    EXPECT_EQ(*pattern->replace_all(std::string(25000, 'a'), "b", false), std::string(25000, 'b'));
}

TEST(FindPattern, ReplaceAllExpandsTemplatesOnlyWhenAsked)
{
    struct Case {
        std::string query, text, replacement;
        bool regex;
        std::string expected;
    };
    // "$1a" asks for a group called 1a, which does not exist and so expands to nothing; braces end
    // the name early, as in "${1}a". A lone "$" or an unclosed "${" stays as written.
    const std::vector<Case> cases = {
        {"(\\w+)=(\\w+)", "key=value", "$2=$1", true, "value=key"},
        {"(\\w+)=(\\w+)", "key=value", "$1a", true, ""},
        {"(\\w+)=(\\w+)", "key=value", "${1}a", true, "keya"},
        {"(\\w+)=(\\w+)", "key=value", "$$", true, "$"},
        {"(\\w+)=(\\w+)", "key=value", "$0!", true, "key=value!"},
        {"(\\w+)=(\\w+)", "key=value", "$9|$", true, "|$"},
        {"(?<k>\\w+)=(\\w+)", "key=value", "${k}:$k", true, "key:key"},
        {"(a)|(b)", "b", "[$1]", true, "[]"},
        {"x", "axb", "${", true, "a${b"},
        {"a", "aXa", "$1", false, "$1X$1"},
        {"a", "aXa", "1", true, "1X1"},
        {"x*", "ab", "-", true, "-a-b-"},
        {"(?m)^", "a\n\nb\n", "> ", true, "> a\n> \n> b\n> "},
    };
    for (const auto& c : cases) {
        const auto pattern = FindPattern::build(c.query, {.match_case = true, .use_regex = c.regex});
        ASSERT_TRUE(pattern.has_value()) << c.query;
        EXPECT_EQ(*pattern->replace_all(c.text, c.replacement, c.regex), c.expected)
            << c.query << " / " << c.replacement;
    }
}

} // namespace
} // namespace scrivlet::find
