/*
 * Checks how a page, a window of at most 32 KiB onto a document's UTF-8 text, is built and
 * patched, together with its grapheme boundaries and rows. The texts are plain strings that a
 * reader callback copies from, so the tests need no document. The first tests compare a page with
 * values worked out by hand; the later ones take a fresh build as the model for pages built in
 * used buffers or patched in place. A page's boundaries count from its start, while
 * grapheme_boundary takes and returns document offsets.
 */
#include "src/text/large_edit/editor_page.h"

#include <algorithm>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

namespace scrivlet::large_editor {
namespace {

// Builds the page around an offset of a string. The reader copies without checking bounds, so it
// relies on the build asking only for bytes within the size it was given.
tl::expected<EditorPagePtr, EditError> page_over(const std::string& text, std::uint64_t offset)
{
    return build_editor_page(offset, text.size(), [&](std::uint64_t at, std::span<char> buffer) {
        std::memcpy(buffer.data(), text.data() + at, buffer.size());
        return tl::expected<void, EditError>();
    });
}

// The index of the first boundary at or after `offset`.
std::size_t boundary_index_after(const std::vector<std::uint32_t>& boundaries, std::uint64_t offset)
{
    // Gives the size of the list when no boundary is that far along, so callers must check the
    // index before using it.
    return static_cast<std::size_t>(
        std::lower_bound(boundaries.begin(), boundaries.end(), offset) - boundaries.begin());
}

// A failure is reported here but does not stop the test; the empty list that stands in for the
// result then fails the caller's comparison too.
std::vector<std::uint64_t> boundaries_of(const std::string& text)
{
    auto boundaries = grapheme_boundaries(text);
    EXPECT_TRUE(boundaries);
    return boundaries.value_or(std::vector<std::uint64_t>{});
}

// Even without text there is one boundary and one row, so a caret at 0 has a place to be.
TEST(EditorPage, EmptyDocumentHasOneEmptyRow)
{
    auto page = page_over("", 0);
    ASSERT_TRUE(page);
    EXPECT_EQ((*page)->boundaries, std::vector<std::uint32_t>{0});
    ASSERT_EQ((*page)->lines.size(), 1U);
    EXPECT_EQ((*page)->lines[0].next_start, 0U);
}

TEST(EditorPage, GraphemeClusters)
{
    // e + combining acute; family ZWJ sequence; flag; CRLF; lone CR.
    const std::string combining = "e\xCC\x81";
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string flag = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";
    const std::string text = "a" + combining + family + flag + "\r\n" + "b\rc";
    const std::uint64_t f = 1 + combining.size();
    const std::uint64_t g = f + family.size();
    const std::uint64_t h = g + flag.size();
    // With clusters of 3, 18 and 8 bytes, f is 4, g is 22 and h is 30. CRLF counts as one cluster
    // of two bytes, the lone CR as one of its own.
    EXPECT_EQ(boundaries_of(text), (std::vector<std::uint64_t>{0, 1, f, g, h, h + 2, h + 3, h + 4, h + 5}));

    auto page = page_over(text, 0);
    ASSERT_TRUE(page);
    // The CRLF and the lone CR each end a row, which makes three. A row's content stops before its
    // line break, and the next row starts after it.
    ASSERT_EQ((*page)->lines.size(), 3U);
    EXPECT_EQ((*page)->lines[0].content_end, h);
    EXPECT_EQ((*page)->lines[0].next_start, h + 2);
    EXPECT_EQ((*page)->lines[1].next_start, h + 4);
    // Stepping never splits a cluster.
    EXPECT_EQ((*page)->grapheme_boundary(f + 1, true, true, text.size()).value(), g);
    EXPECT_EQ((*page)->grapheme_boundary(g + 3, false, false, text.size()).value(), g);
    // The second argument is the direction. With the third one true, an offset already on a
    // boundary moves on to the next, here from behind the CRLF to before it in one step.
    EXPECT_EQ((*page)->grapheme_boundary(h + 2, false, true, text.size()).value(), h);
    // "a" is 1 unit and "e" with its accent 2; the family is three surrogate pairs and two
    // joiners, 8 units.
    EXPECT_EQ((*page)->utf16_offset(g), 1U + 2 + 8);
}

TEST(EditorPage, WindowAroundOffsetAndSoftBreaks)
{
    const std::string text(40000, 'x');
    auto page = page_over(text, 20000);
    ASSERT_TRUE(page);
    // The window runs from 3072 to 35840, which leaves 16928 bytes before the offset and 15840
    // after it.
    EXPECT_EQ((*page)->start, 3072U);
    EXPECT_EQ((*page)->text.size(), 32768U);

    auto first = page_over(std::string(5000, 'y'), 0);
    ASSERT_TRUE(first);
    std::vector<std::uint64_t> row_starts;
    for (const PageLine& line : (*first)->lines)
        row_starts.push_back(line.start);
    // Text without a line break is cut into a new row every 1024 bytes; the last row holds the
    // remaining 904. An offset on a cut belongs to the row that starts there.
    EXPECT_EQ(row_starts, (std::vector<std::uint64_t>{0, 1024, 2048, 3072, 4096}));
    EXPECT_EQ((*first)->line_at(1024).start, 1024U);
}

TEST(EditorPage, CutCharactersAtWindowEdges)
{
    // A three-byte character straddles the window start at 3072.
    std::string text(3071, 'a');
    text += "\xE4\xB8\xAD";
    text += std::string(20000, 'b');
    auto page = page_over(text, 20000);
    ASSERT_TRUE(page);
    // The character covers bytes 3071 to 3073, so a window from 3072 would begin inside it. The
    // start moves forward to the first whole character, at 3074.
    EXPECT_EQ((*page)->start, 3074U);

    std::string broken = "ab\xFF" + std::string(10, 'c');
    auto failed = page_over(broken, 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (EditError{EditErrorCode::InvalidUtf8, 2}));

    // A character cut short by the end of the document is an error, unlike one cut by a window's
    // edge. The offset reported is that of its first byte.
    std::string truncated = "ab\xE4\xB8";
    auto at_end = page_over(truncated, 0);
    ASSERT_FALSE(at_end);
    EXPECT_EQ(at_end.error(), (EditError{EditErrorCode::InvalidUtf8, 2}));
}

// Regional indicators pair up from the start of their run. A page that begins in the middle of a
// document can't tell how many came before it, so the boundaries in a run at its start may be off
// by one indicator and are refused.
TEST(EditorPage, UntrustedBoundariesAtMidDocumentStart)
{
    const std::string flag = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";
    std::string text(3072, 'a');
    for (int i = 0; i < 3; ++i)
        text += flag;
    text += std::string(20000, 'b');
    auto page = page_over(text, 20000);
    ASSERT_TRUE(page);
    ASSERT_EQ((*page)->start, 3072U);
    auto early = (*page)->grapheme_boundary(3072, true, true, text.size());
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().code, EditErrorCode::OutsideWindow);
    // Past the regional-indicator run, two boundaries are skipped, then trusted.
    EXPECT_EQ((*page)->grapheme_boundary(3072 + 24 + 1, true, true, text.size()).value(), 3072U + 24 + 2);
}

// A page built into the buffers of an earlier one is the page a fresh build
// gives, whatever the earlier page held.
TEST(EditorPage, ReusedBuffersLeaveNothingBehind)
{
    const std::string flag = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";
    const std::string long_text = std::string(3071, 'a') + "\xE4\xB8\xAD" + std::string(30000, 'b') + "\r\nc";
    const std::string short_text = "e\xCC\x81\nline\r\n" + flag + "\n";
    struct Build {
        const std::string* text;
        std::uint64_t offset;
    };
    // Long and short texts, and windows at the start and in the middle, follow each other in all
    // 16 pairings, so rows, boundaries or trust left over from a larger page would show.
    const std::vector<Build> builds = {{&long_text, 20000}, {&short_text, 0}, {&long_text, 0}, {&short_text, 3}};
    for (const Build& earlier : builds) {
        for (const Build& later : builds) {
            const std::string& text = *later.text;
            auto read = [&](std::uint64_t at, std::span<char> buffer) {
                std::memcpy(buffer.data(), text.data() + at, buffer.size());
                return tl::expected<void, EditError>();
            };
            auto old = page_over(*earlier.text, earlier.offset);
            ASSERT_TRUE(old);
            // Hands over a copy of the earlier page for its buffers, so the build may overwrite it
            // freely.
            auto reused = build_editor_page(later.offset, text.size(), read, std::make_shared<EditorPage>(**old));
            auto fresh = page_over(text, later.offset);
            ASSERT_TRUE(reused);
            ASSERT_TRUE(fresh);
            EXPECT_EQ((*reused)->start, (*fresh)->start);
            EXPECT_EQ((*reused)->text, (*fresh)->text);
            EXPECT_EQ((*reused)->boundaries, (*fresh)->boundaries);
            EXPECT_EQ((*reused)->first_trusted, (*fresh)->first_trusted);
            ASSERT_EQ((*reused)->lines.size(), (*fresh)->lines.size());
            for (std::size_t i = 0; i < (*fresh)->lines.size(); ++i) {
                EXPECT_EQ((*reused)->lines[i].start, (*fresh)->lines[i].start);
                EXPECT_EQ((*reused)->lines[i].next_start, (*fresh)->lines[i].next_start);
            }
        }
    }
}

// A page patched with edit after edit is, each time, the page a build of
// its window gives on the edited text: the model is the build itself. The
// edits sit anywhere in the page, join and split clusters (a combining mark
// after a letter, a line feed after a carriage return, a regional indicator
// beside a flag), make lines long enough for soft breaks, and move the
// window's end, on texts whose window ends inside the text and at its end.
TEST(EditorPage, PatchedPageIsThePageABuildGives)
{
    const std::string flag = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";
    // The empty pieces turn an edit into a pure deletion, and the 1500 letters exceed the 1024
    // bytes of a row.
    const std::vector<std::string> pieces = {"x", "ab ", "\n", "\r\n", "\r", "\xE4\xB8\xAD\xE6\x96\x87", "e\xCC\x81",
        "\xCC\x81", flag, "\xF0\x9F\x87\xA8", "\xE2\x80\x8D", "\xF0\x9F\x91\xA8", "", "", std::string(1500, 'y')};
    // The fixed seed makes every run do the same edits, so a failure can be repeated from its step
    // number.
    std::mt19937 random(7);
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    const auto make_text = [&](std::size_t size) {
        std::string text;
        while (text.size() < size)
            text += pick(4) == 0 ? pieces[pick(pieces.size())] : "word " + std::to_string(pick(1000));
        return text;
    };
    struct Case {
        std::size_t size;
        std::uint64_t window;
    };
    // The first page holds its whole text; the second and third end inside theirs. The last would
    // reach 9216 + 32768 = 41984, past the end of its text until insertions make it longer.
    for (const Case& c : {Case{6000, 0}, Case{60000, 0}, Case{80000, 20480}, Case{40000, 9216}}) {
        std::string text = make_text(c.size);
        // Captures the text by reference, so after each edit the same reader serves the edited
        // text.
        const auto read = [&](std::uint64_t at, std::span<char> buffer) {
            std::memcpy(buffer.data(), text.data() + at, buffer.size());
            return tl::expected<void, EditError>();
        };
        // An offset whose page has this window.
        const std::uint64_t offset = c.window == 0 ? 0 : c.window + page_reach_back;
        auto built = build_editor_page(offset, text.size(), read);
        ASSERT_TRUE(built);
        auto page = std::make_shared<EditorPage>(**built);
        // The same page is patched all the way through, so each step also builds on what the
        // patches before it left behind.
        for (int step = 0; step < 300; ++step) {
            const auto& boundaries = page->boundaries;
            // Skips boundary 0, because a patch refuses edits at the page's first byte, and those
            // before first_trusted, which are not reliable.
            const std::size_t first = std::max<std::size_t>(1, boundary_index_after(boundaries, page->first_trusted));
            ASSERT_LT(first, boundaries.size()) << "step " << step;
            const std::size_t from = first + pick(boundaries.size() - first);
            // About a third of the edits remove up to three clusters; the others only insert. The
            // last boundary is allowed, so some edits fall at the very end of the page.
            const std::size_t to = std::min(boundaries.size() - 1, from + (pick(3) == 0 ? pick(4) : 0));
            const std::uint64_t start = page->start + boundaries[from];
            const std::uint64_t end = page->start + boundaries[to];
            const std::string& inserted = pieces[pick(pieces.size())];
            // The text changes before the patch because the patch is given the new size and reads
            // through the edited text, while start and end still refer to the old one.
            text.replace(start, end - start, inserted);
            const std::string what = "step " + std::to_string(step) + " at " + std::to_string(start);
            ASSERT_TRUE(patch_editor_page(*page, start, end, inserted, text.size(), read)) << what;
            auto fresh = build_editor_page(offset, text.size(), read);
            ASSERT_TRUE(fresh) << what;
            ASSERT_EQ(page->start, (*fresh)->start) << what;
            ASSERT_EQ(page->text, (*fresh)->text) << what;
            ASSERT_EQ(page->boundaries, (*fresh)->boundaries) << what;
            ASSERT_EQ(page->first_trusted, (*fresh)->first_trusted) << what;
            ASSERT_EQ(page->lines.size(), (*fresh)->lines.size()) << what;
            for (std::size_t i = 0; i < page->lines.size(); ++i) {
                ASSERT_EQ(page->lines[i].start, (*fresh)->lines[i].start) << what << " row " << i;
                ASSERT_EQ(page->lines[i].content_end, (*fresh)->lines[i].content_end) << what << " row " << i;
                ASSERT_EQ(page->lines[i].next_start, (*fresh)->lines[i].next_start) << what << " row " << i;
            }
        }
    }
}

// An edit that reaches the page's first byte or past its text is left to a build.
TEST(EditorPage, PatchRefusesEditsOutsideThePage)
{
    const std::string text = std::string(40000, 'a');
    const auto read = [&](std::uint64_t at, std::span<char> buffer) {
        std::memcpy(buffer.data(), text.data() + at, buffer.size());
        return tl::expected<void, EditError>();
    };
    auto built = build_editor_page(20000, text.size(), read);
    ASSERT_TRUE(built);
    const std::uint64_t start = (*built)->start;
    const std::uint64_t end = (*built)->end();
    // One edit takes in the page's first byte, one begins before the page and one ends a byte past
    // it. That last byte does exist in the document, so it is the page's end that counts.
    for (const auto& [s, e] :
        {std::pair{start, start + 1}, std::pair{start - 5, start + 5}, std::pair{end - 1, end + 1}}) {
        EditorPage page = **built;
        EXPECT_FALSE(patch_editor_page(page, s, e, "b", text.size(), read)) << s << ".." << e;
    }
}

} // namespace
} // namespace scrivlet::large_editor
