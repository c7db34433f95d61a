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
// one-slice road.
const std::vector<SearchSlicing>& slicings()
{
    static const std::vector<SearchSlicing> all = {
        {1, 7, 16},
        {1, 3, 5},
        {SearchSlicing{}},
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

} // namespace
} // namespace scrivlet::engine
