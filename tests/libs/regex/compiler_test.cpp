/*
 * Pins down which patterns compile() accepts or refuses, how deep and how large they may get, and
 * what the finished automaton exposes. A refusal comes back as a result that tests false and
 * carries an error text, which the tests check by fragment. The escape test goes one step further
 * and runs the automaton through PikeMatcher, so escaping is judged by what it matches as well as
 * by the text it produces.
 */
#include "libs/regex/compiler.h"
#include "libs/regex/pike_matcher.h"

#include <gtest/gtest.h>

namespace scrivlet::regex {
namespace {

TEST(RegexCompiler, RefusesUnsupportedAndMalformedPatterns)
{
    struct Refusal {
        const char* pattern;
        const char* message_part;
    };
    const Refusal refusals[] = {
        {"a(?=b)", "look-ahead is not supported"},
        {"a(?!b)", "look-ahead is not supported"},
        {"(?<=a+)b", "bounded length"},
        {"(a)\\1", "backreferences"},
        {"(ab", "unclosed group"},
        {"ab)", "unopened group"},
        {"[ab", "unclosed character class"},
        {"*a", "missing expression"},
        {"a{2,1}", "invalid repetition range"},
        {"a{2", "unclosed counted repetition"},
        {"\\p{NoSuchClass}", "unknown Unicode class"},
        {"[z-a]", "invalid character class range"},
        {"(?P<n>a)(?P<n>b)", "duplicate capture group name"},
        {"(?q)", "unrecognized flag"},
        {"\\q", "unrecognized escape"},
        {"\\x{D800}", "not a Unicode scalar"},
        {"a(?=b)|c", "look-ahead is not supported"},
    };
    for (const auto& refusal : refusals) {
        auto result = compile(refusal.pattern);
        // Fatal because error() below needs a refused pattern; an accepted one ends the test here
        // and names itself.
        ASSERT_FALSE(result) << refusal.pattern;
        EXPECT_NE(result.error().find(refusal.message_part), std::string::npos)
            << refusal.pattern << ": " << result.error();
    }
}

TEST(RegexCompiler, RefusesNestingBeyondTheLimit)
{
    EXPECT_FALSE(compile(std::string(300, '(') + "a" + std::string(300, ')')));
    // Each star repeats the expression before it, so depth grows here without any bracket.
    EXPECT_FALSE(compile("a" + std::string(100000, '*')));
    EXPECT_FALSE(compile(std::string(300, '[') + "a" + std::string(300, ']')));
    // Together with the 300 refused above, this places the group limit somewhere from 100 to 299
    // levels.
    EXPECT_TRUE(compile(std::string(100, '(') + "a" + std::string(100, ')')));
}

TEST(RegexCompiler, HonoursTheSizeLimit)
{
    // Works out to 4194304, the number the error message below must quote.
    constexpr std::size_t state_limit = 4 * 1024 * 1024;
    EXPECT_TRUE(compile("\\w{20}", state_limit));
    auto large = compile("a{300000}", state_limit);
    ASSERT_FALSE(large);
    EXPECT_NE(large.error().find("size limit of 4194304 bytes"), std::string::npos);
    // The counts multiply: 1000 times 1000 asks for a million copies of the class.
    EXPECT_FALSE(compile("\\w{1000}{1000}", state_limit));
}

TEST(RegexCompiler, ExposesGroupsAndStateKinds)
{
    auto automaton = compile("(?P<key>\\w+)=(\\d)|(?<last>x)");
    ASSERT_TRUE(automaton);
    EXPECT_EQ(automaton->group_count(), 3u);
    // Two slots per group plus two for the whole match: (3 + 1) * 2 = 8.
    EXPECT_EQ(automaton->slot_count(), 8u);
    EXPECT_EQ(automaton->group_index("key"), 1u);
    EXPECT_EQ(automaton->group_index("last"), 3u);
    // The second group has no name, so its number is not accepted as one and its entry in the name
    // list is empty.
    EXPECT_FALSE(automaton->group_index("2"));
    EXPECT_EQ(automaton->group_names()[2], "");

    // Indexed by the numeric value of StateKind, so every value must stay below 9.
    bool seen[9] = {};
    for (const auto& s : automaton->states())
        seen[int(s.kind)] = true;
    EXPECT_TRUE(seen[int(StateKind::Dense)]) << "\\w starts with many lead-byte intervals";
    EXPECT_TRUE(seen[int(StateKind::Sparse)]);
    EXPECT_TRUE(seen[int(StateKind::ByteRange)]);
    EXPECT_TRUE(seen[int(StateKind::Capture)]);
    EXPECT_TRUE(seen[int(StateKind::BinaryUnion)]);
    EXPECT_TRUE(seen[int(StateKind::Match)]);

    // Three alternatives call for Union, where the two of the pattern above gave BinaryUnion.
    auto three_way = compile("a|b|^c");
    ASSERT_TRUE(three_way);
    bool has_union = false;
    bool has_look = false;
    for (const auto& s : three_way->states()) {
        has_union = has_union || s.kind == StateKind::Union;
        has_look = has_look || s.kind == StateKind::Look;
    }
    EXPECT_TRUE(has_union);
    EXPECT_TRUE(has_look);
}

TEST(RegexCompiler, EscapeMakesEveryMetaCharacterLiteral)
{
    EXPECT_EQ(escape("a.b*c"), "a\\.b\\*c");
    EXPECT_EQ(escape("#$&()*+-.?[\\]^{|}~"), "\\#\\$\\&\\(\\)\\*\\+\\-\\.\\?\\[\\\\\\]\\^\\{\\|\\}\\~");
    // The large editor searches case-insensitively for "(?i)" + escaped text.
    const std::string text = "#$&()*+-.?[\\]^{|}~ 中";
    auto automaton = compile("(?i)" + escape(text));
    ASSERT_TRUE(automaton);
    auto matcher = PikeMatcher::create(*automaton, UINT64_MAX);
    const std::string subject = "x" + text;
    MemorySubject haystack(subject);
    ASSERT_EQ(matcher->find(haystack, 0), SearchResult::Match);
    // Slots count bytes: the match starts after the one-byte "x" and runs to the end of the
    // subject.
    EXPECT_EQ(matcher->slots()[0], 1u);
    EXPECT_EQ(matcher->slots()[1], subject.size());
}

} // namespace
} // namespace scrivlet::regex
