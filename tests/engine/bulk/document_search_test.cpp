// The search that reads a document's files in parallel slices, against a
// plain Pike machine over the whole text in memory.

#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bulk_test_support.h"
#include "engine/bulk_search/bulk_search.h"
#include "libs/regex/compiler.h"
#include "libs/regex/pike_matcher.h"
#include "src/platform/worker_count.h"

namespace scrivlet::engine {
namespace {

using testing::ScratchFolder;
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

struct Expected {
    Ranges ranges;
    bool truncated = false;
};

// The match loop over the text in memory: every position through the
// machine, or every occurrence of the literal, the first 1,024 kept.
Expected reference(std::string_view text, PatternKind kind, const std::string& pattern)
{
    Ranges all;
    if (kind == PatternKind::Literal) {
        for (std::uint64_t p = 0; p <= text.size() && all.size() <= bulk_match_cap; ++p) {
            if (pattern.empty() && (p == text.size() || (static_cast<unsigned char>(text[p]) & 0xC0) != 0x80))
                all.emplace_back(p, p);
            if (!pattern.empty() && text.substr(p).starts_with(pattern)) {
                all.emplace_back(p, p + pattern.size());
                p += pattern.size() - 1;
            }
        }
    } else {
        auto automaton = regex::compile(pattern);
        EXPECT_TRUE(automaton) << pattern;
        auto matcher = regex::PikeMatcher::create(*automaton, UINT64_MAX, regex::Acceleration::Plain);
        regex::MemorySubject subject(text);
        std::optional<std::uint64_t> previous_end;
        for (std::uint64_t from = 0; from <= text.size() && all.size() <= bulk_match_cap;) {
            if (matcher->find(subject, from) != regex::SearchResult::Match)
                break;
            const std::uint64_t start = matcher->slots()[0];
            const std::uint64_t end = matcher->slots()[1];
            if (start != end || previous_end != end) {
                all.emplace_back(start, end);
                previous_end = end;
            }
            from = start != end ? end : end + 1;
        }
    }
    Expected expected;
    expected.truncated = all.size() > bulk_match_cap;
    all.resize(std::min(all.size(), bulk_match_cap));
    expected.ranges = std::move(all);
    return expected;
}

// Tiny slices and blocks put their edges everywhere; the default shows the
// one-slice road, and a search behind typing runs every slice on threads
// of its own.
const std::vector<SearchSlicing>& slicings()
{
    static const std::vector<SearchSlicing> all = {
        {1, 7, 16},
        {1, 3, 5},
        {SearchSlicing{}},
        {.min_slice_bytes = 1, .max_slices = 5, .block_bytes = 8, .behind_typing = true},
    };
    return all;
}

// Words, multi-byte characters and line ends mixed at random.
std::string mixed_text(unsigned seed, std::size_t pieces)
{
    const std::vector<std::string> parts = {"quux12", "a", "aaa", "é", "中文", "😀", "\r\n", "\n", " ", " ", "needle",
        "cat", "dogs", "me@x.org", "123-45", "end", "xyz", "\n\n"};
    std::mt19937 random(seed);
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i)
        text += parts[random() % parts.size()];
    return text;
}

class Document {
public:
    explicit Document(std::string_view text)
    {
        path_ = folder_.write("text.txt", text);
        auto opened = open_engine_storage(path_);
        EXPECT_TRUE(opened);
        document_.emplace(std::move(*opened));
    }

    EngineDocument& get() { return *document_; }
    const std::filesystem::path& path() const { return path_; }
    std::string text() const
    {
        std::string out;
        EXPECT_TRUE(document_->read(0, document_->length(), out));
        return out;
    }

private:
    ScratchFolder folder_;
    std::filesystem::path path_;
    std::optional<EngineDocument> document_;
};

void expect_same_as_reference(Document& document, PatternKind kind, const std::string& pattern)
{
    const Expected expected = reference(document.text(), kind, pattern);
    for (const SearchSlicing& slicing : slicings()) {
        auto found = search_document(document.get(), std::stop_token(), kind, pattern, slicing);
        ASSERT_TRUE(found) << pattern << ": " << found.error().message();
        EXPECT_EQ(found->ranges, expected.ranges)
            << pattern << " with " << slicing.max_slices << " slices of blocks " << slicing.block_bytes;
        EXPECT_EQ(found->truncated, expected.truncated) << pattern;
    }
}

const std::vector<std::string> regex_patterns = {
    "quux[0-9]{2}",
    "\\bquux\\d+\\b",
    "[a-z]+@x\\.org",
    "\\w+ needle",
    "cat|dogs?|é+",
    "[0-9]{3}-[0-9]{2}",
    "a*",
    "x*",
    "\\b",
    "^",
    "$",
    "(?m)^\\w*$",
    "(?m)^",
    "(?s)cat.*?end",
    "cat[^x]*end",
    "\\r?\\n",
    "(?<=é)\\w",
    "\\p{Han}+",
    ".{5}",
    "(?i)NEEDLE",
    "😀|中",
    "",
    "end\\z",
    "\\Aquux",
};

TEST(DocumentSearch, AgreesWithThePlainMachineAcrossSliceEdges)
{
    for (unsigned seed : {1u, 2u}) {
        Document document(mixed_text(seed, 400));
        for (const auto& pattern : regex_patterns)
            expect_same_as_reference(document, PatternKind::Regex, pattern);
        for (const std::string literal : {"a", "aa", "é", "\r\n", "needle cat", "", "quux12quux12"})
            expect_same_as_reference(document, PatternKind::Literal, literal);
    }
}

// Pieces from the append storage are read like the opened file's.
TEST(DocumentSearch, SearchesAnEditedDocument)
{
    Document document(mixed_text(3, 300));
    const std::string inserted = "needle 中文 cat end\n";
    const TextEdit edits[] = {
        {0, 0, inserted}, {100, 100, inserted}, {document.get().length(), document.get().length(), inserted}};
    ASSERT_TRUE(document.get().apply_edits(edits));
    for (const std::string pattern : {"needle \\p{Han}+", "cat.{0,40}end", "(?m)^needle"})
        expect_same_as_reference(document, PatternKind::Regex, pattern);
}

// Matches that run into later slices, or across all of them, and a result
// that fills up in the first slices.
TEST(DocumentSearch, MatchesThatCrossSlicesAndTheMatchLimit)
{
    Document long_matches(std::string(200, 'a') + "b" + std::string(300, 'a'));
    for (const std::string pattern : {"a+", "(?s).*", "a+b", "a{7}", "b|a{50}", "a*?"})
        expect_same_as_reference(long_matches, PatternKind::Regex, pattern);
    for (const std::size_t count : {1024u, 1025u, 3000u}) {
        Document many(std::string(count, 'a'));
        expect_same_as_reference(many, PatternKind::Regex, "a");
        expect_same_as_reference(many, PatternKind::Regex, "x*");
        expect_same_as_reference(many, PatternKind::Literal, "a");
    }
}

// A search that follows typing leaves a processor to the window and runs
// all its slices at a lowered priority; any other search lowers none.
TEST(DocumentSearch, ASearchBehindTypingMakesWayOnEveryThreadButLeavesAProcessor)
{
    Document document(mixed_text(4, 2000));
    const SearchSlicing per_processor{.min_slice_bytes = 1, .block_bytes = 64};
    SearchSlicing behind = per_processor;
    behind.behind_typing = true;

    const std::uint64_t before = search_threads_behind_typing();
    auto plain = search_document(document.get(), std::stop_token(), PatternKind::Regex, "cat.*end", per_processor);
    ASSERT_TRUE(plain);
    EXPECT_EQ(search_threads_behind_typing(), before);

    auto behind_found = search_document(document.get(), std::stop_token(), PatternKind::Regex, "cat.*end", behind);
    ASSERT_TRUE(behind_found);
    EXPECT_EQ(behind_found->ranges, plain->ranges);
    EXPECT_EQ(search_threads_behind_typing() - before, platform::worker_count({.most = 16, .kept_free = 1}));
}

std::optional<std::uint8_t> error_code(
    Document& document, std::string_view pattern, const SearchSlicing& slicing = {1, 5, 8})
{
    auto found = search_document(document.get(), std::stop_token(), PatternKind::Regex, pattern, slicing);
    if (found)
        return std::nullopt;
    return found.error().code();
}

TEST(DocumentSearch, RefusesTextThatIsNotUtf8BeforeABadPattern)
{
    const auto invalid = std::uint8_t(EngineErrorCode::InvalidUtf8Source);
    std::string euros;
    for (int i = 0; i < 100; ++i)
        euros += "\xE2\x82\xAC";
    Document valid(euros);
    EXPECT_EQ(error_code(valid, "€+"), std::nullopt);
    EXPECT_EQ(error_code(valid, "a(?=b)"), std::uint8_t(BulkErrorCode::InvalidPattern));

    Document stray(euros + "\xFF" + euros);
    EXPECT_EQ(error_code(stray, "€"), invalid);
    EXPECT_EQ(error_code(stray, "a(?=b)"), invalid);
    Document unfinished(euros + "\xE2\x82");
    EXPECT_EQ(error_code(unfinished, "x"), invalid);
    Document overlong(std::string(50, 'a') + "\xC0\xAF" + std::string(50, 'a'));
    EXPECT_EQ(error_code(overlong, "x", SearchSlicing{}), invalid);
}

TEST(DocumentSearch, StopsWhenTheFileChangedOnDisk)
{
    Document same_size(mixed_text(4, 200));
    {
        std::ofstream rewrite(same_size.path(), std::ios::binary | std::ios::in | std::ios::out);
        rewrite << "changed";
    }
    // A rewrite within the clock's resolution would go unseen; move the time on.
    std::filesystem::last_write_time(
        same_size.path(), std::filesystem::last_write_time(same_size.path()) + std::chrono::seconds(2));
    EXPECT_EQ(error_code(same_size, "cat"), std::uint8_t(EngineErrorCode::BackingFileChanged));

    Document shorter(mixed_text(5, 200));
    std::filesystem::resize_file(shorter.path(), 10);
    EXPECT_EQ(error_code(shorter, "cat"), std::uint8_t(EngineErrorCode::BackingFileChanged));
}

TEST(DocumentSearch, ACancelledSearchStops)
{
    Document document(std::string(100000, 'a'));
    auto found = search_document(document.get(), testing::stopped_token(), PatternKind::Regex, "b", {1, 4, 4096});
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind(), BulkErrorCode::Cancelled);
}

// Following an edit with the matches found before it gives what a whole
// search of the edited text gives, or leaves it to that search.
struct FollowCase {
    std::string text;
    std::uint64_t start;
    std::uint64_t end;
    std::string inserted;
};

// Nothing when the follow left the edit to a whole search.
std::optional<BulkMatches> follow_and_compare(const FollowCase& c, PatternKind kind, const std::string& pattern)
{
    Document document(c.text);
    auto before = search_document(document.get(), std::stop_token(), kind, pattern);
    EXPECT_TRUE(before) << pattern;
    if (!before)
        return std::nullopt;
    const TextEdit edit{c.start, c.end, c.inserted};
    auto applied = document.get().apply_edits({&edit, 1});
    EXPECT_TRUE(applied) << (applied ? "" : applied.error().message());
    if (!applied)
        return std::nullopt;
    const TextChange change{c.start, c.end, c.start + c.inserted.size()};
    auto followed = follow_change(document.get(), kind, pattern, *before, change);
    EXPECT_TRUE(followed) << pattern;
    if (!followed || !*followed)
        return std::nullopt;
    auto searched = search_document(document.get(), std::stop_token(), kind, pattern);
    EXPECT_TRUE(searched);
    const std::string where = pattern + " edited at [" + std::to_string(c.start) + ", " + std::to_string(c.end)
        + ") with '" + c.inserted + "'";
    EXPECT_EQ((*followed)->ranges, searched->ranges) << where;
    EXPECT_EQ((*followed)->truncated, searched->truncated) << where;
    EXPECT_EQ((*followed)->next, searched->next) << where;
    return *followed;
}

// Following an edit reads the text around it from the opened file, which
// another program may have rewritten since: that is reported, not searched.
TEST(FollowChange, StopsWhenTheFileChangedOnDisk)
{
    Document document("one cat two cat three");
    auto before = search_document(document.get(), std::stop_token(), PatternKind::Literal, "cat");
    ASSERT_TRUE(before);
    const TextEdit edit{0, 0, "x"};
    ASSERT_TRUE(document.get().apply_edits({&edit, 1}));
    {
        std::ofstream rewrite(document.path(), std::ios::binary | std::ios::in | std::ios::out);
        rewrite << "dog";
    }
    std::filesystem::last_write_time(
        document.path(), std::filesystem::last_write_time(document.path()) + std::chrono::seconds(2));
    auto followed = follow_change(document.get(), PatternKind::Literal, "cat", *before, {0, 0, 1});
    ASSERT_FALSE(followed);
    EXPECT_EQ(followed.error().code(), std::uint8_t(EngineErrorCode::BackingFileChanged));
}

TEST(FollowChange, AgreesWithAWholeSearchForEditsAtBeforeAndAfterMatches)
{
    // "cat" at 4, 12, 24, 35 (after a space, before a line break) and 50.
    const std::string text = "one cat two cat三 dogs cat é end cat\nnext\r\nlast catalogue";
    const std::vector<FollowCase> edits = {
        {text, 0, 0, "cat "}, // a new match in front of all
        {text, 4, 4, "x"}, // right at a match's start
        {text, 5, 5, "x"}, // inside a match: it goes
        {text, 7, 7, "s"}, // right after a match: its word boundary goes
        {text, 6, 8, ""}, // a match's end and what follows
        {text, 3, 15, ""}, // two matches at once
        {text, 11, 11, "ca"}, // "twoca cat": no new match, the next one moves
        {text, 23, 24, "c"}, // "dogsccat": the match moves
        {text, 28, 30, "ee"}, // a look-behind's character
        {text, 35, 35, "\n"}, // a line break before a match
        {text, 43, 43, "\n"}, // between CR and LF
        {text, 53, 59, ""}, // a match now ends the text
        {text, 59, 59, " cat"}, // at the end
    };
    const std::vector<std::string> bounded = {
        "cat", "\\bcat\\b", "(?i)CAT", "c[a-z]t", "(?<=é)\\s\\w", "(?m)^\\w{1,4}", "\\r?\\n", "cat\\z", "\\p{Han}|é"};
    for (const auto& c : edits) {
        for (const auto& pattern : bounded)
            EXPECT_TRUE(follow_and_compare(c, PatternKind::Regex, pattern)) << pattern;
        EXPECT_TRUE(follow_and_compare(c, PatternKind::Literal, "cat"));
        EXPECT_TRUE(follow_and_compare(c, PatternKind::Literal, "t c"));
    }
}

TEST(FollowChange, LeavesPatternsOfUnboundedReachOrEmptyMatchesToAWholeSearch)
{
    const FollowCase edit{"a cat and another cat end", 3, 3, "x"};
    for (const std::string pattern : {"cat.*end", "c\\w+", "a*", "\\b", "(?m)^", "x?"}) {
        Document document(edit.text);
        auto before = search_document(document.get(), std::stop_token(), PatternKind::Regex, pattern);
        ASSERT_TRUE(before);
        auto followed = follow_change(document.get(), PatternKind::Regex, pattern, *before, {3, 3, 4});
        ASSERT_TRUE(followed);
        EXPECT_FALSE(*followed) << pattern;
    }
    Document document(edit.text);
    auto followed = follow_change(document.get(), PatternKind::Literal, "", BulkMatches{}, {3, 3, 4});
    ASSERT_TRUE(followed);
    EXPECT_FALSE(*followed);
}

// Random edits of mixed text, where matches lie close together.
TEST(FollowChange, AgreesWithAWholeSearchForRandomEdits)
{
    std::mt19937 random(7);
    const std::vector<std::string> inserts = {"", "a", "quux12", "needle", "中", "\n", "cat dogs", "é"};
    for (int round = 0; round < 40; ++round) {
        const std::string text = mixed_text(100 + unsigned(round), 120);
        std::uint64_t start = random() % (text.size() + 1);
        std::uint64_t end = std::min<std::uint64_t>(text.size(), start + random() % 12);
        // Edits land on character boundaries and keep CRLF whole, as the
        // editor's do.
        const auto inside = [&](std::uint64_t at) {
            return at > 0 && at < text.size()
                && ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80
                    || (text[at - 1] == '\r' && text[at] == '\n'));
        };
        while (inside(start))
            --start;
        while (inside(end))
            ++end;
        const FollowCase c{text, start, end, inserts[random() % inserts.size()]};
        for (const std::string pattern :
            {"quux[0-9]{2}", "\\bneedle\\b", "[0-9]{3}-[0-9]{2}", "aa|é", "\\p{Han}{1,2}?"})
            EXPECT_TRUE(follow_and_compare(c, PatternKind::Regex, pattern));
        EXPECT_TRUE(follow_and_compare(c, PatternKind::Literal, "aa"));
    }
}

// Lists cut at the match limit: an edit that shifts every later match, one
// that removes matches so more must be found past the old list's end, and
// one past everything kept.
TEST(FollowChange, AgreesWithAWholeSearchAtTheMatchLimit)
{
    const std::string runs(3000, 'a');
    std::string spaced;
    for (int i = 0; i < 1100; ++i)
        spaced += "ab ";
    for (const FollowCase& c :
        {FollowCase{runs, 5, 5, "a"}, FollowCase{runs, 1, 2, ""}, FollowCase{runs, 2990, 2990, "b"},
            FollowCase{spaced, 0, 300, ""}, FollowCase{spaced, 3000, 3003, ""}, FollowCase{spaced, 10, 10, "ab ab "}}) {
        EXPECT_TRUE(follow_and_compare(c, PatternKind::Literal, "aa"));
        EXPECT_TRUE(follow_and_compare(c, PatternKind::Regex, "ab|aa"));
    }
}

// A paste larger than the budget goes to a whole search.
TEST(FollowChange, AnEditLargerThanTheBudgetIsLeftToAWholeSearch)
{
    Document document("cat cat cat");
    auto before = search_document(document.get(), std::stop_token(), PatternKind::Literal, "cat");
    ASSERT_TRUE(before);
    const std::string paste(5000, 'c');
    const TextEdit edit{4, 4, paste};
    ASSERT_TRUE(document.get().apply_edits({&edit, 1}));
    auto followed = follow_change(document.get(), PatternKind::Literal, "cat", *before, {4, 4, 4 + paste.size()}, 1000);
    ASSERT_TRUE(followed);
    EXPECT_FALSE(*followed);
}

} // namespace
} // namespace scrivlet::engine
