// Where the large editor's keys move the caret and what they delete: over
// grapheme clusters, by rows (a long line wraps into rows of its own), and
// with read failures passed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "src/text/large_edit/caret_motion.h"
#include "tests/text/large_edit/paged_text.h"

namespace scrivlet::large_editor {
namespace {

using Text = PagedText;

// "a", "e" with a combining acute (bytes 1-4), "b", CRLF (5-7), "c".
const std::string clusters = "ae\xCC\x81"
                             "b\r\nc";

// Rows: [0, 2) "ab" and its CRLF; a 3000-byte line that wraps at 2048
// without a break; [3005, 3007) "cd".
const std::string rows = "ab\r\n" + std::string(3000, 'x') + "\ncd";

TEST(CaretMotionTest, LeftAndRightStepOverClustersAndCollapseSelections)
{
    struct Case {
        Selection primary;
        bool right;
        bool extend;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {{1, 1}, true, false, 4}, // over the combining mark
        {{4, 4}, false, false, 1},
        {{5, 5}, true, false, 7}, // CRLF is one step
        {{7, 7}, false, false, 5},
        {{0, 0}, false, false, 0}, // the text's ends hold
        {{8, 8}, true, false, 8},
        {{5, 1}, true, false, 5}, // a selection collapses to its edge
        {{5, 1}, false, false, 1},
        {{1, 4}, true, true, 5}, // extending steps from the head
        {{4, 1}, false, true, 0},
    };
    Text text{clusters};
    PageCache pages = text.cache();
    for (const Case& c : cases) {
        const auto target = horizontal_target(pages, c.primary, c.right, c.extend);
        ASSERT_TRUE(target) << c.primary.anchor << "-" << c.primary.head;
        EXPECT_EQ(*target, (CaretTarget{c.expected, 0})) << c.primary.anchor << "-" << c.primary.head << " " << c.right;
    }
}

TEST(CaretMotionTest, HomeAndEndFindTheRowAndDrawAWrapEndOnItsOwnRow)
{
    struct Case {
        std::uint64_t row_offset;
        bool end;
        CaretTarget expected;
    };
    const Case cases[] = {
        {1, false, {0, 0}},
        {1, true, {2, 0}}, // before the line break
        {100, false, {4, 0}},
        {100, true, {2048, 1}}, // the wrap point, drawn on the first row
        {2048, false, {2048, 0}},
        {2500, true, {3004, 0}},
        {3006, false, {3005, 0}},
    };
    Text text{rows};
    PageCache pages = text.cache();
    for (const Case& c : cases)
        EXPECT_EQ(row_edge_target(pages, c.row_offset, c.end), c.expected) << c.row_offset << " " << c.end;
}

TEST(CaretMotionTest, RowStepsStopAtTheTextsEnds)
{
    struct Case {
        std::uint64_t offset;
        std::int64_t rows;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {3006, 0, 3005},
        {3006, -1, 2048},
        {3006, -2, 4},
        {3006, -10, 0},
        {1, 1, 4},
        {1, 2, 2048},
        {1, 10, 3005},
        {3005, 1, 3005},
    };
    Text text{rows};
    PageCache pages = text.cache();
    for (const Case& c : cases)
        EXPECT_EQ(offset_by_rows(pages, c.offset, c.rows, text.bytes.size()), c.expected) << c.offset << " " << c.rows;
}

// Rows laid out one unit of x per byte.
RowShaper monospace(PageCache& pages)
{
    return [&pages](std::uint64_t offset) -> tl::expected<RowGeometry, EditError> {
        auto page = pages.page_at(offset);
        if (!page)
            return tl::unexpected(page.error());
        const PageLine& line = (*page)->line_at(offset);
        const std::uint64_t start = (*page)->start + line.start;
        const std::uint64_t content_end = (*page)->start + line.content_end;
        return RowGeometry{start, content_end, (*page)->start + line.next_start,
            [start, content_end](std::uint64_t at) { return static_cast<float>(std::min(at, content_end) - start); },
            [start, content_end](float x) { return std::min(start + static_cast<std::uint64_t>(x), content_end); }};
    };
}

TEST(CaretMotionTest, UpAndDownKeepTheXTheCaretStartedFrom)
{
    struct Case {
        std::uint64_t head;
        std::optional<float> preferred_x;
        std::int64_t rows;
        CaretTarget expected;
    };
    const Case cases[] = {
        {1, std::nullopt, 1, {5, 0}}, {3006, std::nullopt, -1, {2049, 0}},
        {1, std::nullopt, -1, {1, 0}}, // the first row holds
        {1, 500.0F, 1, {504, 0}}, // the x from before a short row
        {3006, 500.0F, 0, {3007, 1}}, // past the last row's end: its end, on that row
        {1, 3000.0F, 1, {2048, 1}}, // the wrap point, drawn on the upper row
    };
    Text text{rows};
    PageCache pages = text.cache();
    const RowShaper shape = monospace(pages);
    for (const Case& c : cases) {
        EditModel model(0, false);
        model.move_caret(c.head, false);
        model.set_preferred_x(c.preferred_x);
        EXPECT_EQ(vertical_target(pages, model, shape, c.rows, text.bytes.size()), c.expected)
            << c.head << " " << c.rows;
        EXPECT_EQ(model.preferred_x(), c.preferred_x.value_or(static_cast<float>(c.head % 3005 % 4))) << c.head;
    }
}

TEST(CaretMotionTest, DeletionTakesSelectionsOrOneClusterAtEachCaret)
{
    struct Case {
        Selection primary;
        std::vector<Selection> extras;
        bool forward;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
    };
    const Case cases[] = {
        {{4, 4}, {}, false, {{1, 4}}}, {{5, 5}, {}, true, {{5, 7}}},
        {{3, 2}, {}, false, {{1, 4}}}, // a selection inside a cluster widens to it
        {{0, 0}, {}, false, {{0, 0}}}, // nothing before the start
        {{4, 4}, {{7, 7}}, false, {{1, 4}, {5, 7}}}, {{5, 5}, {{4, 4}}, false, {{1, 5}}}, // touching ranges merge
    };
    Text text{clusters};
    PageCache pages = text.cache();
    for (const Case& c : cases) {
        const auto ranges = deletion_ranges(pages, c.primary, c.extras, c.forward);
        ASSERT_TRUE(ranges) << c.primary.head;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
        for (const EditRange& range : *ranges)
            got.emplace_back(range.start, range.end);
        EXPECT_EQ(got, c.expected) << c.primary.anchor << "-" << c.primary.head << " " << c.forward;
        EXPECT_EQ(std::count_if(ranges->begin(), ranges->end(), [](const EditRange& r) { return r.primary; }), 1);
    }
}

TEST(CaretMotionTest, ReadFailuresComeBackAsErrors)
{
    Text text{.bytes = rows, .failing = true};
    PageCache pages = text.cache();
    EXPECT_EQ(horizontal_target(pages, {1, 1}, true, false).error().code, EditErrorCode::Read);
    EXPECT_EQ(row_edge_target(pages, 1, true).error().code, EditErrorCode::Read);
    EXPECT_EQ(offset_by_rows(pages, 1, 1, text.bytes.size()).error().code, EditErrorCode::Read);
    EXPECT_EQ(deletion_ranges(pages, {1, 1}, {}, false).error().code, EditErrorCode::Read);
}

} // namespace
} // namespace scrivlet::large_editor
