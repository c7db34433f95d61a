/*
 * Tests the regex matcher on texts that it reads window by window. A pattern is compiled to an
 * automaton, a matcher is created for it under a table limit, and find then pulls windows from a
 * subject. The same searches run on a text held whole and on one cut into small pieces, and the
 * results must agree wherever the cuts fall.
 */
#include "libs/regex/compiler.h"
#include "libs/regex/pike_matcher.h"

#include <gtest/gtest.h>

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
    // With chunks of 8, position 10 falls in chunk 1: the bytes run from 4 to 20 and the window
    // answers for positions 8 to 16. The margins let the matcher look at a whole neighbouring
    // character, at most four bytes in UTF-8. Chunks must be at least 4 long, or the base would
    // wrap below zero.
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

// Slots 0 and 1 hold the start and end of the whole match. Any other result, a stopped search
// included, comes back as a pair of kNoPosition.
std::pair<std::uint64_t, std::uint64_t> first_match(const std::string& pattern, Subject& subject,
                                                    std::uint64_t from = 0)
{
    auto automaton = compile(pattern);
    EXPECT_TRUE(automaton) << automaton.error();
    auto matcher = PikeMatcher::create(*automaton, UINT64_MAX);
    if (matcher->find(subject, from) != SearchResult::Match)
        return {PikeMatcher::kNoPosition, PikeMatcher::kNoPosition};
    return {matcher->slots()[0], matcher->slots()[1]};
}

TEST(PikeMatcher, ResultsDoNotDependOnWhereWindowsEnd)
{
    // "€" (three bytes) and a CR LF pair placed across every window edge.
    const std::string text = std::string(14, 'x') + " foo\r\nbar €uro\r\nbaz";
    MemorySubject whole(text);
    for (const char* pattern : {"foo\\r?\\nbar", "\\b€", "€\\b", "\\w+\\b", "(?<=€)u\\w+", "(?m)^baz$", "(?Rm)\\w+$"}) {
        auto expected = first_match(pattern, whole);
        // The euro sign takes bytes 24 to 26, so chunks of 5 cut through it at 25 and chunks of 8
        // begin right at it.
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
    // One table entry per state and slot. The limit is inclusive: exactly this number is accepted,
    // and one less gives no matcher.
    std::uint64_t entries = automaton->states().size() * automaton->slot_count();
    EXPECT_TRUE(PikeMatcher::create(*automaton, entries));
    EXPECT_FALSE(PikeMatcher::create(*automaton, entries - 1));
}

TEST(PikeMatcher, StopsWhenTheSubjectSaysSo)
{
    ChunkedSubject text(std::string(100000, 'a'), 65536);
    // The text has no b, so a search that ignored the request would run to the end and report no
    // match.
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
    // Zero to six extra n's come before each word as false starts. Every third piece has "needle"
    // directly before the three-byte character, the others have one more e between them, so all 40
    // pieces contain a match. The "nee" added afterwards is a beginning cut off by the end of the
    // text.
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
            if (match.first == PikeMatcher::kNoPosition)
                break;
            found.push_back(match);
            // Matches are six bytes long, so the search moves forward each time and the loop ends.
            from = match.second;
        }
        EXPECT_EQ(found, expected) << "chunk " << chunk;
        // The same text with its fixed beginning split into groups must give the same first match,
        // here bytes 0 to 9.
        EXPECT_EQ(first_match("needle\xE4\xB8\xAD", subject), first_match("(?:ne)(?:edle)\xE4\xB8\xAD", subject));
    }
}

} // namespace
} // namespace scrivlet::regex
