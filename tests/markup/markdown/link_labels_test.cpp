#include "src/markup/markdown/link_labels.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>

using namespace scrivlet::markdown;

namespace {

struct Found {
    std::string label;
    std::uint64_t open;
    std::uint64_t at;
    bool operator==(const Found&) const = default;
};

void PrintTo(const Found& found, std::ostream* out)
{
    *out << '"' << found.label << "\" [" << found.open << ", " << found.at << ']';
}

std::vector<Found> found(std::string_view text, std::uint64_t base = 0)
{
    std::vector<Found> result;
    for (const auto& label : defined_link_labels(text, base))
        result.push_back({label.label, label.open, label.at});
    return result;
}

std::size_t label_bytes(std::string_view text)
{
    const auto labels = defined_link_labels(text);
    return std::accumulate(labels.begin(), labels.end(), std::size_t{0},
        [](std::size_t sum, const DefinedLabel& label) { return sum + label.label.size(); });
}

} // namespace

TEST(LinkLabels, DefinitionsAreFoundAsAParseCouldReadThem)
{
    const struct {
        std::string_view text;
        std::vector<Found> expected;
    } cases[] = {
        {"[Foo  Bar]: /u", {{"foo bar", 0, 9}}},
        {"x [a]: /u\n[b]: /v", {{"a", 2, 4}, {"b", 10, 12}}},
        {"[ÉTÉ 1]: /e", {{"été 1", 0, 8}}},
        {"[Multi\nline]: /m", {{"multi line", 0, 11}}},
        // Escaped brackets neither open nor close a label; an escaped
        // backslash escapes nothing after it.
        {"\\[a]: /u", {}},
        {"[a\\]: /u", {}},
        {"[a\\[b]: /u", {{"a\\[b", 0, 5}}},
        {"\\\\[a]: /u", {{"a", 2, 4}}},
        // A label holds no unescaped bracket.
        {"[a]b]: /u", {}},
        {"[a[b]: /u", {{"b", 2, 4}}},
        {"]: [a] b]:", {}},
        {"[a] [b]:", {{"b", 4, 6}}},
        {"[a]\n:", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(found(text), expected) << text;
    EXPECT_EQ(found("[a]: /u", 100), (std::vector<Found>{{"a", 100, 102}}));
}

TEST(LinkLabels, ALabelOfMoreThan999BytesDefinesNothing)
{
    EXPECT_EQ(found("[" + std::string(999, 'x') + "]: /u").size(), 1u);
    EXPECT_TRUE(found("[" + std::string(1000, 'x') + "]: /u").empty());
}

// Brackets and colons in every order cost one pass: neither the labels
// found nor the work grow faster than the text.
TEST(LinkLabels, HostileBracketsAreScannedInOnePass)
{
    std::string opened_once = "[";
    std::string opened_often;
    for (int i = 0; i < 2000; ++i) {
        opened_once += "a]:";
        opened_often += i % 400 == 0 ? "[" : "]:";
    }
    EXPECT_LE(label_bytes(opened_once), opened_once.size());
    EXPECT_LE(label_bytes(opened_often), opened_often.size());

    // 64 MiB of "]:": one pass is a fraction of a second on any machine,
    // while a scan that looks back for each "[" would take some 10^15
    // steps and never end within the test run's limit.
    std::string closes;
    closes.reserve(64u << 20);
    while (closes.size() < (64u << 20))
        closes += "]:";
    EXPECT_TRUE(defined_link_labels(closes).empty());
}
