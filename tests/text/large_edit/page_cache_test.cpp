// The large editor's page cache: which asks read the text again, that a
// page built after a change shows the new text, and that read failures and
// cluster snapping come through.
#include <gtest/gtest.h>

#include <string>

#include "src/text/large_edit/page_cache.h"
#include "tests/text/large_edit/paged_text.h"

namespace scrivlet::large_editor {
namespace {

using Text = PagedText;

std::string lines(char letter, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += std::string(63, letter) + "\n";
    return text;
}

TEST(PageCacheTest, ReadsOnlyWhenNoKeptPageServesTheOffset)
{
    Text text{lines('a', 4096)}; // 256 KiB, eight pages and more
    PageCache cache = text.cache();
    enum class Ask { Page, Caret, Invalidate };
    struct Step {
        Ask ask;
        std::uint64_t offset;
        int reads; // in all, after the step
    };
    const Step steps[] = {
        {Ask::Page, 0, 1},
        {Ask::Page, 100, 1}, // the same page
        {Ask::Page, 200000, 2},
        {Ask::Caret, 50, 3}, // the last page is elsewhere
        {Ask::Page, 200000, 4}, // the caret's page became the last one
        {Ask::Caret, 60, 4}, // kept apart from the last page
        {Ask::Page, 200100, 4},
        {Ask::Invalidate, 0, 4},
        {Ask::Caret, 60, 5},
        {Ask::Page, 60, 5},
    };
    for (const Step& step : steps) {
        switch (step.ask) {
        case Ask::Page: ASSERT_TRUE(cache.page_at(step.offset)); break;
        case Ask::Caret: ASSERT_TRUE(cache.caret_page(step.offset)); break;
        case Ask::Invalidate: cache.invalidate(); break;
        }
        EXPECT_EQ(text.reads, step.reads) << static_cast<int>(step.ask) << " at " << step.offset;
    }
}

TEST(PageCacheTest, APageBuiltAfterAChangeShowsOnlyTheNewText)
{
    Text text{lines('a', 1024)};
    PageCache cache = text.cache();
    ASSERT_TRUE(cache.caret_page(0));
    ASSERT_TRUE(cache.page_at(0));

    // Shorter text into the retired page's larger buffers.
    text.bytes = "short\nnew text";
    cache.invalidate();
    EXPECT_EQ(cache.kept_caret_page(), nullptr);
    const auto page = cache.page_at(3);
    ASSERT_TRUE(page);
    EXPECT_EQ((*page)->text, text.bytes);
    EXPECT_EQ((*page)->lines.size(), 2U);
}

TEST(PageCacheTest, SnapsToClustersAndPassesReadFailuresOn)
{
    // "e" with a combining acute, then "x".
    Text text{"ae\xCC\x81x"};
    PageCache cache = text.cache();
    EXPECT_EQ(cache.snap(2, false), 1U);
    EXPECT_EQ(cache.snap(2, true), 4U);
    EXPECT_EQ(cache.step_boundary(1, true), 4U);
    EXPECT_EQ(cache.snap_range(2, 3), (std::pair<std::uint64_t, std::uint64_t>(1, 4)));

    text.failing = true;
    cache.invalidate();
    EXPECT_EQ(cache.page_at(0).error().code, EditErrorCode::Read);
    EXPECT_EQ(cache.snap(2, true).error().code, EditErrorCode::Read);
}

// A key's edit carries over to the caret's page: typing reads nothing, a
// deletion reads only the bytes the page then lacks, and the page shows the
// new text.
TEST(PageCacheTest, AnEditCarriesOverToTheCaretsPage)
{
    Text text{lines('a', 4096)};
    PageCache cache = text.cache();
    const auto edit = [&](std::uint64_t start, std::uint64_t end, const std::string& inserted) {
        text.bytes.replace(start, end - start, inserted);
        cache.edited(start, end, inserted);
    };
    const auto shows_the_text = [&](std::uint64_t caret) {
        const auto page = cache.caret_page(caret);
        return page && (*page)->text == text.bytes.substr((*page)->start, (*page)->text.size());
    };
    ASSERT_TRUE(cache.caret_page(100000));
    EXPECT_EQ(text.reads, 1);
    edit(100000, 100000, "X");
    EXPECT_TRUE(shows_the_text(100001));
    EXPECT_EQ(text.reads, 1);
    edit(99990, 100001, "");
    EXPECT_TRUE(shows_the_text(99990));
    EXPECT_EQ(text.reads, 2);
}

// The rows read a page of their own when the top row is far from the caret.
// A key then keeps that page too when the edit leaves it whole (it ends
// before the edit) or patches it (the edit falls inside it), and drops it
// only when the edit shifts it (it lies after the edit). Either way both
// pages show the new text.
TEST(PageCacheTest, AKeyKeepsThePageOfTheRowsWhenItCan)
{
    struct Case {
        const char* name;
        std::uint64_t rows;
        std::uint64_t caret;
        int reads_after_key; // by the key and the next asks for both pages
    };
    const Case cases[] = {
        {"rows far above", 60000, 100000, 0},
        {"edit inside the rows' page", 90000, 104000, 0},
        {"rows below", 200000, 100000, 1},
    };
    for (const Case& c : cases) {
        Text text{lines('a', 4096)};
        PageCache cache = text.cache();
        const auto shows_the_text = [&](const tl::expected<EditorPagePtr, EditError>& page) {
            return page && (*page)->text == text.bytes.substr((*page)->start, (*page)->text.size());
        };
        ASSERT_TRUE(cache.caret_page(c.caret)) << c.name;
        ASSERT_TRUE(cache.page_at(c.rows)) << c.name;
        ASSERT_EQ(text.reads, 2) << c.name << ": two pages";
        text.bytes.insert(c.caret, "X");
        cache.edited(c.caret, c.caret, "X");
        EXPECT_TRUE(shows_the_text(cache.caret_page(c.caret + 1))) << c.name;
        EXPECT_TRUE(shows_the_text(cache.page_at(c.rows))) << c.name;
        EXPECT_EQ(text.reads - 2, c.reads_after_key) << c.name;
    }
}

} // namespace
} // namespace scrivlet::large_editor
