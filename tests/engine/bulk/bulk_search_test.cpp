/*
 * Checks literal and regex search over a bulk copy and the replacement built on it. Texts go in
 * through snapshots, read either in windows or from a mapping, and both ways must give the same
 * byte ranges as a search over the text in memory. The replace tests cover empty matches, anchors,
 * templates and the memory held during a very long run. The rest pins down behaviour at chunk
 * edges, the cap on stored matches, refused patterns and cancellation.
 */
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "bulk_test_support.h"
#include "engine/bulk/bulk_job.h"
#include "engine/bulk/bulk_writer.h"
#include "engine/bulk_search/bulk_search.h"
#include "libs/regex/compiler.h"
#include "libs/regex/pike_matcher.h"

namespace scrivlet::engine {
namespace {

using testing::run_on_text;
using testing::snapshot_of;
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

std::string replace_regex(std::string_view text, std::string pattern, std::string replacement)
{
    return run_on_text(text, ReplaceRegex{std::move(pattern), std::move(replacement)}).text;
}

// Searches a copy read through windows, or mapped when `mapped` is set.
Ranges find(std::string_view text, PatternKind kind, std::string_view pattern, bool mapped = false)
{
    auto snapshot = snapshot_of(text);
    // Set after the snapshot is made, so the same copy and the same call serve both ways of
    // reading.
    if (mapped)
        snapshot.mapping = CopyMapping::map(snapshot.copy_file.get(), snapshot.length);
    auto matches = find_bulk_matches(snapshot, kind, pattern);
    EXPECT_TRUE(matches) << (matches ? "" : matches.error().message());
    // A failure is reported above and gives an empty list, so the test can go on with its other
    // patterns.
    return matches ? matches->ranges : Ranges{};
}

TEST(BulkReplace, SkipsAnEmptyMatchRightAfterAMatch)
{
    // The matches are the empty one before "b", "aaa" from 1 to 4 and the empty one at the end, 5.
    // The empty match at 4 touches the end of "aaa" and is skipped; counting it would give
    // "-b--c-" and 4.
    auto result = run_on_text("baaac", ReplaceRegex{"a*", "-"});
    EXPECT_EQ(result.text, "-b-c-");
    EXPECT_EQ(result.count, 3u);
}

TEST(BulkReplace, AnchorsMeanTheWholeTextUnlessMultiLine)
{
    EXPECT_EQ(replace_regex("x1\nx2\nx3", "^x", "y"), "y1\nx2\nx3");
    EXPECT_EQ(replace_regex("x1\nx2\nx3", "(?m)^x", "y"), "y1\ny2\ny3");
    // With the R flag, $ also matches in front of a CRLF pair. Without it the first digit would
    // stay, since a CR and not an LF follows it.
    EXPECT_EQ(replace_regex("a1\r\na2", "(?mR)\\d$", "#"), "a#\r\na#");
}

TEST(BulkReplace, TemplatesFollowTheReferenceRules)
{
    struct Case {
        const char* pattern;
        const char* replacement;
        const char* text;
        const char* expected;
    };
    // An unbraced name runs as far as it can, so "$2x" asks for a group called "2x", which does
    // not exist and gives nothing, while "${2}x" gives group 2 and an "x". Unknown names, numbers
    // out of range or too large, and groups that took no part in the match also give nothing. Text
    // that forms no reference stays as it is: a final "$", "${1" without its brace, and "$+1".
    // Inside braces "+1" still reads as the number 1, but "-1" is just an unknown name.
    const Case cases[] = {
        {"(\\w+)=(\\w+)", "$2=$1", "foo=bar", "bar=foo"},
        {"(\\w+)=(\\w+)", "${2}x", "foo=bar", "barx"},
        {"(\\w+)=(\\w+)", "$2x", "foo=bar", ""},
        {"(\\w+)=(\\w+)", "$$", "foo=bar", "$"},
        {"(\\w+)=(\\w+)", "$$1", "foo=bar", "$1"},
        {"(\\w+)=(\\w+)", "end$", "foo=bar", "end$"},
        {"(\\w+)=(\\w+)", "[$3]", "foo=bar", "[]"},
        {"(\\w+)=(\\w+)", "[$0]", "foo=bar", "[foo=bar]"},
        {"(\\w+)=(\\w+)", "${+1}", "foo=bar", "foo"},
        {"(\\w+)=(\\w+)", "${-1}|$+1", "foo=bar", "|$+1"},
        {"(\\w+)=(\\w+)", "${1", "foo=bar", "${1"},
        {"(\\w+)=(\\w+)", "$99999999999999999999999", "foo=bar", ""},
        {"(?P<key>\\w+)=(?<value>\\w+)", "${value}:$key", "a=b c=d", "b:a d:c"},
        {"(?P<key>\\w+)=(\\w+)", "$nope", "foo=bar", ""},
        {"(a)|b", "[$1]", "b", "[]"},
        {"(\\w+) (\\w+)", "$2\n$1", "one two", "two\none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replace_regex(c.text, c.pattern, c.replacement), c.expected) << c.pattern << " / " << c.replacement;
}

TEST(BulkReplace, LiteralReplacementsAreWrittenVerbatim)
{
    // The "$" is plain text on both sides: no anchor or group in the pattern, no reference in the
    // replacement.
    auto result = run_on_text("a$1a$1", ReplaceLiteral{"$1", "${x}\r\n"});
    EXPECT_EQ(result.text, "a${x}\r\na${x}\r\n");
    EXPECT_EQ(result.count, 2u);
}

TEST(BulkReplace, CapturedTextAndGapsOfAnySizeAreCopied)
{
    // 200000 bytes span more than three chunks, once as captured text and once as the gap between
    // two matches. For "<z>" the q* branch first matches nothing, fails at ">" and gives way to z.
    const std::string big(200000, 'q');
    const std::string text = "<" + big + ">" + big + "<z>";
    EXPECT_EQ(replace_regex(text, "<(q*|z)>", "[$1]"), "[" + big + "]" + big + "[z]");
}

// The resident size of the mapping that holds `address`, from the
// process's own map of its memory.
std::uint64_t resident_bytes_of(const void* address)
{
    std::ifstream maps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        // A mapping's entry opens with its address range in hex, and field lines follow. Only the
        // opening line yields two numbers, so it alone decides whether the fields after it belong
        // to the address sought.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) {
            inside = at >= start && at < end;
            continue;
        }
        if (inside && line.rfind("Rss:", 0) == 0)
            return std::stoull(line.substr(4)) * 1024;
    }
    return 0;
}

// A replace of millions of matches over a mapped copy holds a bounded part
// of the copy, however many matches it writes.
TEST(BulkReplace, HoldsABoundedPartOfTheCopyWhateverTheMatchCount)
{
    std::string text;
    // 4194304 rows of 7 bytes make 28 MiB, well over the 12 MiB allowed to stay resident below.
    for (int i = 0; i < 4 << 20; ++i)
        text += "INFO a\n";
    for (const auto& [kind, pattern] :
        {std::pair{PatternKind::Literal, "INFO"}, std::pair{PatternKind::Regex, "(?i)info"}}) {
        auto snapshot = snapshot_of(text);
        snapshot.mapping = CopyMapping::map(snapshot.copy_file.get(), snapshot.length);
        ASSERT_TRUE(snapshot.mapping);
        auto output = create_bulk_scratch_file();
        ASSERT_TRUE(output);
        ScratchBudget budget{snapshot.length, snapshot.scratch_limit};
        BulkWriter writer(std::move(*output), budget);
        // Called directly instead of through run_bulk_job, which would consume the snapshot; its
        // mapping has to outlive the replace to be measured.
        auto count = replace_all(snapshot, kind, pattern, "NOTE", writer);
        ASSERT_TRUE(count);
        EXPECT_EQ(*count, std::uint64_t(4 << 20));
        EXPECT_LT(resident_bytes_of(snapshot.mapping->bytes()), std::uint64_t(12 << 20)) << pattern;
        ASSERT_TRUE(writer.finish_bulk_output());
        EXPECT_EQ(testing::read_whole(writer.fd()).substr(0, 14), "NOTE a\nNOTE a\n");
    }
}

TEST(BulkSearch, MatchesCrossChunkEdges)
{
    // "foo\r" ends the first 64 KiB chunk and "\nbar" starts the second.
    const std::string crlf = std::string(65536 - 4, '.') + "foo\r\nbar";
    EXPECT_EQ(find(crlf, PatternKind::Regex, "foo\\r?\\nbar"), (Ranges{{65532, 65540}}));
    EXPECT_EQ(find(crlf, PatternKind::Literal, "foo\r\nbar"), (Ranges{{65532, 65540}}));

    // A three-byte word character straddles the edge; the boundary in front
    // of it is found all the same.
    const std::string word = std::string(65534, ' ') + "\xE4\xB8\xAD!";
    // Two bytes of the character lie in the first chunk and one in the second, at 65536. Both
    // boundary tests need it decoded whole, one looking forward and one back, or it would not
    // count as a word character.
    EXPECT_EQ(find(word, PatternKind::Regex, "\\b\\w"), (Ranges{{65534, 65537}}));
    EXPECT_EQ(find(word, PatternKind::Regex, "\\w\\b"), (Ranges{{65534, 65537}}));
    EXPECT_EQ(find(word, PatternKind::Regex, "(?<= )\\w"), (Ranges{{65534, 65537}}));
    EXPECT_EQ(find(crlf, PatternKind::Literal, "foo\r\nbar", true), (Ranges{{65532, 65540}}));
}

TEST(BulkSearch, AgreesWithAnInMemorySearchOverManyChunks)
{
    // A fixed seed keeps the text the same on each pass. The pieces differ in byte length, so
    // characters and CRLF pairs drift against the chunk edges.
    std::mt19937 random(42);
    const std::vector<std::string> pieces = {"foo", "bar", " ", "\n", "\r\n", "é", "中文", "42", "_", "x=y", "€"};
    std::string text;
    while (text.size() < 400000)
        text += pieces[random() % pieces.size()];
    for (const char* pattern : {"foo\\s+bar", "\\b\\w+\\b", "(?m)^\\d+", "中文|€+", "\\p{Han}{2}\\r?\\n", "(?s)o.b",
             "[^\\x00-\\x7F]+", "(?<=x=)y"}) {
        auto automaton = regex::compile(pattern);
        ASSERT_TRUE(automaton);
        auto matcher = regex::PikeMatcher::create(*automaton, UINT64_MAX);
        regex::MemorySubject whole(text);
        Ranges expected;
        // Stops at the cap because find returns no more than that. The whole text is passed along
        // with the offset, so look-behind and boundaries can still see what lies before it.
        for (std::uint64_t from = 0;
             expected.size() < bulk_match_cap && matcher->find(whole, from) == regex::SearchResult::Match;) {
            auto start = matcher->slots()[0];
            auto end = matcher->slots()[1];
            expected.emplace_back(start, end);
            // Stepping a byte past an empty match keeps the loop moving. The patterns here consume
            // at least one byte, so in practice the search resumes at the end of the match.
            from = end > start ? end : end + 1;
        }
        EXPECT_EQ(find(text, PatternKind::Regex, pattern), expected) << pattern;
        EXPECT_EQ(find(text, PatternKind::Regex, pattern, true), expected) << pattern << " mapped";
    }
}

TEST(BulkSearch, LiteralMatchesAreLeftmostAndDoNotOverlap)
{
    EXPECT_EQ(find("aaaa", PatternKind::Literal, "aa"), (Ranges{{0, 2}, {2, 4}}));
    EXPECT_EQ(find("aaa", PatternKind::Literal, "aa"), (Ranges{{0, 2}}));
    // The attempt at 0 fails only at its fifth byte, and the real match starts at 2, inside bytes
    // already compared. A search that resumed after them would miss it.
    EXPECT_EQ(find("abababc", PatternKind::Literal, "ababc"), (Ranges{{2, 7}}));
    // An empty pattern matches at character boundaries: "é" takes bytes 1 and 2, so offset 2 is
    // left out.
    EXPECT_EQ(find("aé", PatternKind::Literal, ""), (Ranges{{0, 0}, {1, 1}, {3, 3}}));
}

TEST(BulkSearch, StoresAtMost1024Matches)
{
    auto exact = find_bulk_matches(snapshot_of(std::string(1024, 'a')), PatternKind::Literal, "a");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->ranges.size(), 1024u);
    // Reaching the cap is not enough to count as truncated; a further match has to exist, as the
    // 1025th does below.
    EXPECT_FALSE(exact->truncated);

    auto more = find_bulk_matches(snapshot_of(std::string(1025, 'a')), PatternKind::Regex, "a");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->ranges.size(), 1024u);
    EXPECT_EQ(more->ranges.back(), std::make_pair(std::uint64_t(1023), std::uint64_t(1024)));
    EXPECT_TRUE(more->truncated);
}

TEST(BulkSearch, RefusesBadPatternsAndOversizedTables)
{
    auto lookahead = find_bulk_matches(snapshot_of("ab"), PatternKind::Regex, "a(?=b)");
    ASSERT_FALSE(lookahead);
    EXPECT_EQ(lookahead.error().kind(), BulkErrorCode::InvalidPattern);
    // The fixed opening tells the caller which input was wrong, and the compiler's own reason
    // follows it.
    EXPECT_TRUE(lookahead.error().message().starts_with("invalid or unsupported search pattern: "));
    EXPECT_NE(lookahead.error().message().find("look-ahead is not supported"), std::string::npos);

    auto oversized = run_bulk_job(snapshot_of("x"), ReplaceRegex{"a{300000}", ""});
    ASSERT_FALSE(oversized);
    EXPECT_NE(oversized.error().message().find("size limit"), std::string::npos);

    std::string many_groups;
    for (int i = 0; i < 60; ++i)
        many_groups += "(\\w)";
    // The text is empty, so the refusal comes from the size of the pattern's table alone: 60
    // groups, each around the broad class \w.
    auto table = find_bulk_matches(snapshot_of(""), PatternKind::Regex, many_groups);
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().message(), "invalid bulk limit: regex state/capture table");
}

TEST(BulkSearch, ACancelledSearchStops)
{
    auto snapshot = snapshot_of(std::string(300000, 'a'));
    snapshot.cancel_flag = testing::stopped_token();
    for (auto kind : {PatternKind::Literal, PatternKind::Regex}) {
        // "b" does not occur, so an uncancelled search would read all 300000 bytes and return an
        // empty list. The error keeps a stopped search apart from one that found nothing.
        auto result = find_bulk_matches(snapshot, kind, "b");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), BulkErrorCode::Cancelled);
    }
}

} // namespace
} // namespace scrivlet::engine
