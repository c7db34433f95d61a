// The text as shown while an input method composes: the replaced range of
// the document swapped for the marked text, read in any window; and what
// each new marked text of a composition covers, and which bytes an input
// method's UTF-16 range stands for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/text/large_edit/marked_text.h"

namespace scrivlet::large_editor {
namespace {

// "0123456789" with "34567" shown as "ab": "012ab89".
const std::string document = "0123456789";
const MarkedText marked{"ab", 3, 8};
const std::string shown = "012ab89";

PageReader document_reader(std::vector<std::uint64_t>* reads = nullptr)
{
    return [reads](std::uint64_t offset, std::span<char> buffer) -> tl::expected<void, EditError> {
        if (offset + buffer.size() > document.size())
            return tl::unexpected(EditError{EditErrorCode::InvalidRange});
        if (reads)
            reads->push_back(offset);
        document.copy(buffer.data(), buffer.size(), offset);
        return {};
    };
}

TEST(MarkedTextTest, ReadsEveryWindowOfTheShownText)
{
    ASSERT_EQ(marked.shown_length(document.size()), shown.size());
    for (std::uint64_t offset = 0; offset < shown.size(); ++offset) {
        for (std::uint64_t length = 0; offset + length <= shown.size(); ++length) {
            std::string buffer(length, '?');
            const auto read =
                marked.read_shown(offset, std::span<char>(buffer.data(), buffer.size()), document_reader());
            ASSERT_TRUE(read) << offset << "+" << length;
            EXPECT_EQ(buffer, shown.substr(offset, length)) << offset << "+" << length;
        }
    }
}

TEST(MarkedTextTest, TheDocumentIsReadOnlyOutsideTheMarkedText)
{
    std::vector<std::uint64_t> reads;
    std::string buffer(shown.size(), '?');
    ASSERT_TRUE(marked.read_shown(0, std::span<char>(buffer.data(), buffer.size()), document_reader(&reads)));
    EXPECT_EQ(reads, (std::vector<std::uint64_t>{0, 8})) << "before the range, then after it";

    const PageReader failing = [](std::uint64_t, std::span<char>) -> tl::expected<void, EditError> {
        return tl::unexpected(EditError::read(engine::EngineError::backing_file_changed()));
    };
    EXPECT_FALSE(marked.read_shown(0, std::span<char>(buffer.data(), 2), failing));
    EXPECT_TRUE(marked.read_shown(3, std::span<char>(buffer.data(), 2), failing)) << "the marked text alone";
}

TEST(MarkedTextTest, ShownOffsetsMapToTheDocument)
{
    struct Case {
        std::uint64_t shown;
        std::uint64_t document;
    };
    // Before the range as is, inside and at the end of the marked text its
    // start, past it shifted by the difference in length.
    for (const Case c : {Case{0, 0}, Case{2, 2}, Case{3, 3}, Case{4, 3}, Case{5, 3}, Case{6, 9}, Case{7, 10}})
        EXPECT_EQ(marked.to_document(c.shown), c.document) << c.shown;
    EXPECT_EQ((MarkedText{"longer", 2, 3}.shown_length(10)), 15u) << "a marked text longer than its range";
}

TEST(CompositionTest, EachMarkedTextCoversTheOneBeforeAndTheReplacedRange)
{
    struct Expected {
        std::string text;
        std::uint64_t replaced_start;
        std::uint64_t replaced_end;
        std::pair<std::uint64_t, std::uint64_t> marked_range;
        Selection saved;
    };
    struct Case {
        bool active; // composing `marked`, shown as "012ab89", begun at {8, 3}
        std::uint64_t start;
        std::uint64_t end;
        std::string text;
        bool several_selections;
        std::optional<Expected> expected;
        EditErrorCode error = EditErrorCode::InvalidRange;
    };
    const std::string too_long(Composition::text_limit + 1, 'x');
    const std::string nearly_too_long(Composition::text_limit - 2, 'x');
    const Case cases[] = {
        // A new composition replaces the range and keeps the primary to return to.
        {false, 4, 6, "xy", false, Expected{"xy", 4, 6, {4, 6}, {6, 4}}},
        {false, 4, 6, "xy", true, Expected{"xy", 4, 6, {4, 6}, {6, 4}}},
        {false, 4, 5, "xy", true, std::nullopt, EditErrorCode::CompositionOutsideSelection},
        {false, 4, 6, too_long, false, std::nullopt, EditErrorCode::CompositionTooLong},
        // One that goes on keeps its own range and grows over what it replaces.
        {true, 4, 5, "XY", false, Expected{"aXY", 3, 8, {4, 6}, {8, 3}}},
        {true, 4, 6, "Z", false, Expected{"aZ", 3, 9, {4, 5}, {8, 3}}},
        {true, 1, 2, "W", false, Expected{"W2ab", 1, 8, {1, 2}, {8, 3}}},
        {true, 3, 5, "Z", true, Expected{"Z", 3, 8, {3, 4}, {8, 3}}},
        {true, 1, 2, "W", true, std::nullopt, EditErrorCode::CompositionOutsideSelection},
        {true, 1, 2, nearly_too_long, false, std::nullopt, EditErrorCode::CompositionWindow},
    };
    for (const Case& c : cases) {
        Composition composition;
        if (c.active)
            composition.install({marked, {3, 5}, {8, 3}});
        const PageReader read_shown = [&](std::uint64_t offset, std::span<char> buffer) {
            return marked.read_shown(offset, buffer, document_reader());
        };
        const auto plan = composition.plan(c.start, c.end, c.text, {6, 4}, c.several_selections, read_shown);
        const std::string label = std::to_string(c.start) + "-" + std::to_string(c.end) + " " + c.text.substr(0, 4);
        if (!c.expected) {
            ASSERT_FALSE(plan) << label;
            EXPECT_EQ(plan.error().code, c.error) << label;
            continue;
        }
        ASSERT_TRUE(plan) << label;
        EXPECT_EQ(plan->marked.text, c.expected->text) << label;
        EXPECT_EQ(plan->marked.replaced_start, c.expected->replaced_start) << label;
        EXPECT_EQ(plan->marked.replaced_end, c.expected->replaced_end) << label;
        EXPECT_EQ(plan->marked_range, c.expected->marked_range) << label;
        EXPECT_EQ(plan->saved_selection, c.expected->saved) << label;
    }
}

TEST(CompositionTest, EndingItKeepsTheSelectionToReturnTo)
{
    Composition composition;
    composition.install({marked, {3, 5}, {8, 3}});
    ASSERT_TRUE(composition.active());
    EXPECT_EQ(composition.take()->text, "ab");
    EXPECT_FALSE(composition.active());
    EXPECT_FALSE(composition.take());
    EXPECT_EQ(composition.saved_selection(), (Selection{8, 3}));
}

TEST(CompositionTest, InputRangesBecomeClusterSnappedBytesOutsideAComposition)
{
    // UTF-16 units: "a" 0, "中" 1, "😀" 2-3, "b" 4, "e" 5, a combining acute 6.
    const std::string page_text = "a\xE4\xB8\xAD\xF0\x9F\x98\x80"
                                  "be\xCC\x81";
    struct Case {
        bool composing; // marked range {1, 3}
        Selection primary;
        std::optional<Utf16Range> range;
        std::pair<std::uint64_t, std::uint64_t> expected;
    };
    const Case cases[] = {
        {false, {4, 1}, std::nullopt, {1, 4}},
        {false, {2, 2}, std::nullopt, {4, 4}}, // a caret inside "中" snaps forward
        {false, {0, 0}, Utf16Range{1, 2}, {1, 4}},
        {false, {0, 0}, Utf16Range{3, 3}, {4, 4}}, // a caret inside a surrogate pair: before it
        {false, {0, 0}, Utf16Range{5, 6}, {9, 12}}, // "e" without its mark: the cluster
        {false, {0, 0}, Utf16Range{6, 6}, {12, 12}}, {true, {0, 0}, std::nullopt, {1, 3}},
        {true, {0, 0}, Utf16Range{5, 6}, {9, 10}}, // the input method's own units, as given
    };
    for (const Case& c : cases) {
        PageCache pages(
            [&](std::uint64_t offset, std::span<char> buffer) -> tl::expected<void, EditError> {
                page_text.copy(buffer.data(), buffer.size(), offset);
                return {};
            },
            [&] { return page_text.size(); });
        Composition composition;
        if (c.composing)
            composition.install({{"xy", 1, 4}, {1, 3}, {1, 4}});
        const auto bytes = input_bytes(pages, composition, c.primary, c.range);
        const std::string label = c.range ? std::to_string(c.range->first) + "-" + std::to_string(c.range->second)
                                          : "none at " + std::to_string(c.primary.head);
        ASSERT_TRUE(bytes) << label;
        EXPECT_EQ(*bytes, c.expected) << label << (c.composing ? " composing" : "");
    }
}

} // namespace
} // namespace scrivlet::large_editor
