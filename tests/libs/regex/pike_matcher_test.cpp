#include "libs/regex/compiler.h"
#include "libs/regex/pike_matcher.h"
#include "libs/regex/required_literal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace scrivlet::regex {
namespace {

// Serves a text in small windows, the way a chunked reader does, with four
// bytes of margin on either side.
class ChunkedSubject final : public Subject {
public:
    ChunkedSubject(std::string text, std::uint64_t chunk) : text_(std::move(text)), chunk_(chunk) {}

    std::uint64_t length() const override { return text_.size(); }
    bool window_at(std::uint64_t p, Window& window) override
    {
        ++requests;
        std::uint64_t k = p / chunk_;
        std::uint64_t base = k == 0 ? 0 : k * chunk_ - 4;
        std::uint64_t end = std::min<std::uint64_t>(k * chunk_ + chunk_ + 4, text_.size());
        window = {reinterpret_cast<const std::uint8_t*>(text_.data()) + base, base, end - base, k * chunk_,
            k * chunk_ + chunk_};
        return true;
    }
    bool keep_going() override { return !stop; }

    bool stop = false;
    int requests = 0;

private:
    std::string text_;
    std::uint64_t chunk_;
};

std::pair<std::uint64_t, std::uint64_t> first_match(
    const std::string& pattern, Subject& subject, std::uint64_t from = 0)
{
    auto automaton = compile(pattern);
    EXPECT_TRUE(automaton) << automaton.error();
    auto matcher = PikeMatcher::create(*automaton, UINT64_MAX);
    if (matcher->find(subject, from) != SearchResult::Match)
        return {PikeMatcher::no_position, PikeMatcher::no_position};
    return {matcher->slots()[0], matcher->slots()[1]};
}

TEST(PikeMatcher, ResultsDoNotDependOnWhereWindowsEnd)
{
    // "€" (three bytes) and a CR LF pair placed across every window edge.
    const std::string text = std::string(14, 'x') + " foo\r\nbar €uro\r\nbaz";
    MemorySubject whole(text);
    for (const char* pattern : {"foo\\r?\\nbar", "\\b€", "€\\b", "\\w+\\b", "(?<=€)u\\w+", "(?m)^baz$", "(?Rm)\\w+$"}) {
        auto expected = first_match(pattern, whole);
        for (std::uint64_t chunk : {5u, 7u, 8u, 16u}) {
            ChunkedSubject chunked(text, chunk);
            EXPECT_EQ(first_match(pattern, chunked), expected) << pattern << " chunk " << chunk;
        }
    }
}

TEST(PikeMatcher, StartsOnlyAtCharacterBoundaries)
{
    MemorySubject text("é€");
    // From inside "é" the next start is the boundary before "€".
    EXPECT_EQ(first_match("", text, 1), std::make_pair(std::uint64_t(2), std::uint64_t(2)));
    EXPECT_EQ(first_match(".", text, 1), std::make_pair(std::uint64_t(2), std::uint64_t(5)));
}

TEST(PikeMatcher, RefusesTablesOverTheLimit)
{
    auto automaton = compile("(a)(b)(c)");
    ASSERT_TRUE(automaton);
    std::uint64_t entries = automaton->states().size() * automaton->slot_count();
    EXPECT_TRUE(PikeMatcher::create(*automaton, entries));
    EXPECT_FALSE(PikeMatcher::create(*automaton, entries - 1));
}

TEST(PikeMatcher, StopsWhenTheSubjectSaysSo)
{
    ChunkedSubject text(std::string(100000, 'a'), 65536);
    text.stop = true;
    auto automaton = compile("b");
    auto matcher = PikeMatcher::create(*automaton, UINT64_MAX);
    EXPECT_EQ(matcher->find(text, 0), SearchResult::Stopped);
}

// Every match of a pattern that begins with fixed bytes is found by jumping
// to those bytes, also when they straddle a window edge or only part of them
// fits before the text ends.
TEST(PikeMatcher, JumpsToEveryOccurrenceOfAFixedBeginning)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += std::string(static_cast<std::size_t>(i % 7), 'n') + (i % 3 == 0 ? "needl" : "needle") + "e\xE4\xB8\xAD";
    text += "nee";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
    for (std::size_t at = text.find("needle"); at != std::string::npos; at = text.find("needle", at + 6))
        expected.emplace_back(at, at + 6);
    for (const std::uint64_t chunk : {5u, 7u, 16u, 4096u}) {
        ChunkedSubject subject(text, chunk);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
        for (std::uint64_t from = 0;;) {
            const auto match = first_match("(?:needle)", subject, from);
            if (match.first == PikeMatcher::no_position)
                break;
            found.push_back(match);
            from = match.second;
        }
        EXPECT_EQ(found, expected) << "chunk " << chunk;
        EXPECT_EQ(first_match("needle\xE4\xB8\xAD", subject), first_match("(?:ne)(?:edle)\xE4\xB8\xAD", subject));
    }
}

using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

std::string random_ab(std::size_t size)
{
    std::string text;
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245 + 12345;
        text += (state >> 16) % 97 == 0 ? 'c' : (state >> 16) % 2 ? 'a' : 'b';
    }
    return text;
}

// The find-all loop: leftmost-first matches, no empty match right after a
// match, from every position up to the end.
Spans find_all(const Automaton& automaton, Acceleration acceleration, Subject& subject, bool groups = true)
{
    auto matcher = PikeMatcher::create(automaton, UINT64_MAX, acceleration);
    matcher->set_groups_wanted(groups);
    Spans found;
    std::optional<std::uint64_t> previous_end;
    for (std::uint64_t from = 0; from <= subject.length();) {
        if (matcher->find(subject, from) != SearchResult::Match)
            break;
        const std::uint64_t start = matcher->slots()[0];
        const std::uint64_t end = matcher->slots()[1];
        if (start != end || previous_end != end) {
            found.emplace_back(start, end);
            previous_end = end;
        }
        from = start != end ? end : end + 1;
    }
    return found;
}

// Skipping to required bytes, at the start or inside the pattern, finds
// exactly what running every position through the machine finds, wherever
// the windows end.
TEST(PikeMatcher, SkippingAgreesWithThePlainMachine)
{
    const std::vector<std::string> patterns = {
        "quux[0-9]{2}",
        "\\bquux\\d+\\b",
        "[a-z]+@x\\.org",
        "\\w+ quux",
        "(cat|dog|bird)s?",
        "[0-9]{3}-[0-9]{2}",
        "(?:ab|a)bc",
        "a(?:x|\\n)*end",
        "[^\\n]{0,3}end",
        "(?s).{2}end",
        "(?m)^\\w+ end$",
        "\\p{Han}+文",
        "(?i)end",
        "é+\\b",
        "(a)?needle",
        "x{0,5}needle",
        "needle|nee",
        "\\d+(?:st|nd)",
        "a[ab]{11}c", // more subsets than the lazy automaton keeps
        "\\b\\w{3}\\b",
        "(?m)^\\d+$",
        "\\B[a-z]{2}",
        "[a-z]+\\z", // assertions the lazy automaton lets pass
        // a literal on most lines that only some of them complete, before,
        // inside and after the part that varies
        "ERROR.*took [a-z]+ ms",
        "took [a-z]+ ms",
        "(\\w+) took [0-9]+ ms\\b",
        "(?m)^\\S+ ERROR\\b.*$",
        "at com\\.\\w+\\.(\\w+)\\.",
        "[a-z]+ [0-9]+ ms",
        // starts tried one by one before a possible match end, many of
        // them and with priorities deciding the end
        "[ab]+c",
        "(?:a|ab)*bc",
        "\\w+? (?:ms|took)",
        // assertions decided from the bytes on either side of a position,
        // and a Unicode word boundary next to a non-ASCII letter
        "(?m)^took \\d+ ms$",
        "(?Rm)^took \\d+ ms$",
        "(?Rm)\\w+$\\s",
        "\\btook\\b \\d+\\b",
        "\\Btook",
        "\\w+é\\b",
        "\\Aend|ms\\z",
        // every match begins with the literal: priorities of alternatives
        // and of greedy and lazy repetition decide where a match ends
        "took (?:a|ab|abc)",
        "took [a-z]+?",
        "took [a-z]*?s",
        "needle(?:s|stack)?",
        "needle(s?\?)",
        "ERROR (?:call|call took)",
        "at [a-z]+(\\.[a-z]+)*",
        "took \\d{1,2}",
        "took (?:\\d+ ms|\\d)",
    };
    const std::vector<std::string> texts = {
        "",
        "end",
        "quux12 quux3 xquux45 quux999\nquux",
        "me@x.org, you@y.org and them@x.orgs\n@x.org a@x.or",
        "a quux\nb  quux\n quux cats dogs birdss bird",
        "123-45 1234-567 12-34 999-99\n",
        "abc abbc aabc ab\nbc",
        "axx\nxend aend a\nend end",
        "ab\nend abcdend \nend",
        "中文字文 文 中中文",
        "END End eNd",
        "éé é\xC3\xA9x ée",
        "aneedle needle xxxxxxneedle nee needle",
        "1st 22nd 3rd 44th",
        random_ab(6000),
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text over two lines
        "t1 INFO call took 12 ms\nt2 ERROR call took 7 ms\nat com.x.Y.run\nt3 ERROR call took long ms, took x ms\n"
        "t4 ERROR took\ntook ms ERRORtook ab ms\nt5 WARN took few ms",
        "took abc took ab took a tooks took 123 ms took 7 needlestack needles needle ERROR call took 9 "
        "at x.y.z at q. at \xC3\xA9t",
        "took 5 ms\r\ntook 6 ms\r\r\nxtook 7 ms\rtook 8 ms\n\ntook 9 ms\ntookétook 1 msé caféé caféx 2 ms",
    };
    for (const auto& pattern : patterns) {
        auto automaton = compile(pattern);
        ASSERT_TRUE(automaton) << pattern;
        for (const auto& text : texts) {
            MemorySubject whole(text);
            const Spans expected = find_all(*automaton, Acceleration::Plain, whole);
            for (const bool groups : {true, false}) {
                EXPECT_EQ(find_all(*automaton, Acceleration::Skip, whole, groups), expected)
                    << pattern << " in " << text;
                for (const std::uint64_t chunk : {3u, 8u}) {
                    ChunkedSubject chunked(text, chunk);
                    EXPECT_EQ(find_all(*automaton, Acceleration::Skip, chunked, groups), expected)
                        << pattern << " in " << text << " chunk " << chunk;
                }
            }
        }
    }
}

// A literal counts only when every match holds it, and only with a bound
// on where a match holding it starts.
TEST(RequiredLiteral, IsFoundOnlyWhereEveryMatchHoldsIt)
{
    struct Case {
        const char* pattern;
        const char* bytes; // empty: no literal
        std::uint64_t min_before;
        std::optional<std::uint64_t> max_before;
        bool same_line;
    };
    const Case cases[] = {
        {"quux[0-9]", "quux", 0, 0, true}, {"[a-z]+@example", "@example", 1, std::nullopt, true},
        {"[0-9]{2,4}-x", "-x", 2, 4, true},
        {"(?s).{1,3}needle", "needle", 1, 12, false}, // up to three four-byte characters
        {"(?s).+needle", "", 0, 0, false}, // neither bound
        {"(needle)?x", "x", 0, 6, true}, // not the optional word
        {"cat|dog", "", 0, 0, false}, {"[^,]+,end", "", 0, 0, false}, // a class holding the line feed, unbounded
    };
    for (const Case& c : cases) {
        auto automaton = compile(c.pattern);
        ASSERT_TRUE(automaton) << c.pattern;
        const auto literal = find_required_literal(*automaton);
        if (std::string(c.bytes).empty()) {
            EXPECT_FALSE(literal) << c.pattern << " gave " << literal->bytes;
            continue;
        }
        ASSERT_TRUE(literal) << c.pattern;
        EXPECT_EQ(literal->bytes, c.bytes) << c.pattern;
        EXPECT_EQ(literal->min_before, c.min_before) << c.pattern;
        EXPECT_EQ(literal->max_before, c.max_before) << c.pattern;
        EXPECT_EQ(literal->same_line, c.same_line) << c.pattern;
    }
}

} // namespace
} // namespace scrivlet::regex
