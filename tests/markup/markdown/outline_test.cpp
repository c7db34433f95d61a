#include "src/markup/markdown/outline.h"

#include <gtest/gtest.h>

#include <random>

using namespace scrivlet;

namespace {

std::vector<std::pair<std::string, int>> titles(std::string_view text)
{
    std::vector<std::pair<std::string, int>> result;
    for (const auto& heading : extract_outline(text))
        result.emplace_back(heading.text, heading.level);
    return result;
}

using Titles = std::vector<std::pair<std::string, int>>;

} // namespace

TEST(Outline, HeadingTextFollowsThePlainCommonMarkRules)
{
    EXPECT_EQ(titles("#\n#   \n# **Bold** `code`\n"), (Titles{{"Bold code", 1}}));
    EXPECT_EQ(titles("## Title ##\n"), (Titles{{"Title", 2}}));
    EXPECT_EQ(titles("a\nb\n===\n"), (Titles{{"a b", 1}}));
    EXPECT_EQ(titles("# Intro {#id}\n"), (Titles{{"Intro {#id}", 1}}));
    // Front matter is no heading; a rule and a setext heading stay one.
    EXPECT_EQ(titles("---\ntitle: A\n---\n# Body\n"), (Titles{{"Body", 1}}));
    EXPECT_EQ(titles("---\nFoo\n---\n"), (Titles{{"Foo", 2}}));
    EXPECT_EQ(
        titles("> # Quoted\n\n- ## Listed\n\n```\n# not a heading\n```\n"), (Titles{{"Quoted", 1}, {"Listed", 2}}));
    EXPECT_EQ(titles("### Deep\n# Top\n# Top\n"), (Titles{{"Deep", 3}, {"Top", 1}, {"Top", 1}}));
    EXPECT_EQ(titles("# [link](x) ![alt](y.png) <b>html</b>\n"), (Titles{{"link alt html", 1}}));
}

TEST(Outline, OffsetsPointIntoTheText)
{
    const std::string text = "intro\n\n## Title ##\nbody\n";
    const auto outline = extract_outline(text);
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_EQ(outline[0].start, text.find("##"));
    EXPECT_EQ(outline[0].end, text.find("Title") + 5);
    EXPECT_EQ(text.substr(outline[0].start, 2), "##");
}

// Each top-level block spans its own lines, HTML blocks included, whichever
// way they close and wherever they stand: an edit beside one reads only the
// blocks around it again.
TEST(Outline, BlocksSpanTheirLines)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"<!-- first line -->\n\n# A\n", {"<!-- first line -->", "# A"}},
        {"# A\n\n<!--x-->\n\n<!-- y -->\n\npara\n", {"# A", "<!--x-->", "<!-- y -->", "para"}},
        {"<!--a\nb-->\npara\n", {"<!--a\nb-->", "para"}},
        {"<div>\nx\n</div>\n\n  para\n", {"<div>\nx\n</div>", "para"}},
        {"<?pi?>\r\n\r\n# B", {"<?pi?>", "# B"}},
        {"text\n\n<!-- last -->", {"text", "<!-- last -->"}},
    };
    for (const auto& [document, expected] : cases) {
        SCOPED_TRACE(document);
        const OutlineIndex index = index_outline(ChunkedText(document).snapshot());
        std::vector<std::string> blocks;
        for (const OutlineIndex::Block& block : index.blocks) {
            EXPECT_GE(block.type, 0);
            blocks.push_back(document.substr(block.start, block.end - block.start));
        }
        EXPECT_EQ(blocks, expected);
    }
}

// A line of megabytes that mixes links and emphasis (a minified file, a
// log) costs one pass: the library's inline parse of it whole would take
// many minutes, far past the test runner's limit.
TEST(Outline, AHugeLineOfLinksAndEmphasisIsReadInOnePass)
{
    std::string line;
    while (line.size() < 2 * 1024 * 1024)
        line += "**bold** [link](https://example.com/a) _em_ `c` ";
    const std::string text = "# **Before**\n\n" + line + "\n\n" + std::string(40'000, '-') + "\n\n## After\n";
    const auto outline = extract_outline(text);
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(outline[0].text, "Before");
    EXPECT_EQ(outline[1].text, "After");
    EXPECT_EQ(outline[1].start, text.find("## After"));
}

// A paragraph of megabytes in short lines that mix links and emphasis
// costs one pass too, and the heading right after it keeps its markup.
TEST(Outline, AParagraphOfMegabytesInShortLinesIsReadInOnePass)
{
    std::string paragraph;
    while (paragraph.size() < 2 * 1024 * 1024)
        paragraph += "**bold** [link](https://example.com/a) _em_ `c`\n";
    const std::string text = "# **Before**\n\n" + paragraph + "## After `x_y` *z*\n";
    const auto outline = extract_outline(text);
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(outline[0].text, "Before");
    EXPECT_EQ(outline[1].text, "After x_y z");
    EXPECT_EQ(outline[1].start, text.find("## After"));
}

namespace {

// Headings in the shapes whose reading depends on the lines around them,
// long enough to span several chunks of an edited text.
std::string outline_document()
{
    std::string text = "<!-- opening note -->\n# Top\n\nIntro paragraph.\n\n";
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        text += "## Section " + n + "\n\nSetext " + n + "\n---\n\n- item\n\n  ## listed " + n + "\n> ### quoted " + n
            + "\nlazy\n\n<!-- note " + n + " -->\n\n```\n# fenced " + n + "\n```\n\n    # indented\n\n<div>\n# html "
            + n + "\n</div>\n\n" + "A paragraph that runs on for a while, " + n + " times over.\n\n";
    }
    return text + "[ref]: /url\n\n# [Linked][ref]\n";
}

// Pages that end in link definitions, with headings that hold brackets:
// some look a label up, defined on their page, on another or nowhere.
std::string linked_pages_document()
{
    std::string text;
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        const std::string next = std::to_string((i + 1) % 12);
        text += "# Page " + n + "\n\n## `call(a[, b" + n + "])`\n\nSee [Page " + next + "] and [x][p" + n
            + "].\n\n### [Page " + next + "] \\[escaped]\n\n#### [Twice][P" + n + "] [p" + next + "][]\n\nSetext [p" + n
            + "]\n---\n\n# [Été " + n + "]\n\n[p" + n + "]: #p" + n + "\n[Page " + n
            + "]:\n  <#page>\n  'title'\n[Multi\nline " + n + "]: /m\n[ÉTÉ " + next + "]: /e\n\n";
    }
    return text;
}

// Typed and deleted characters anywhere, `steps` times: the outline read
// again only around each edit equals the one read from the whole text,
// offsets included.
void expect_edits_read_as_whole(const std::string& document, int steps)
{
    ChunkedText text(document);
    OutlineIndex index = index_outline(text.snapshot());
    std::mt19937 random(34);
    const std::string characters = "\n\n\n -=#>`<:[]a\\";
    for (int step = 0; step < steps; ++step) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
        if (random() % 3 == 0 && at < text.size())
            text.replace(at, 1, {});
        else
            text.replace(at, 0, std::string(1, characters[random() % characters.size()]));
        SCOPED_TRACE(step);
        const TextSnapshot now = text.snapshot();
        OutlineIndex updated = update_outline(index, now);
        const OutlineIndex whole = index_outline(now);
        ASSERT_EQ(updated.headings, whole.headings);
        ASSERT_EQ(updated.blocks.size(), whole.blocks.size());
        for (std::size_t i = 0; i < whole.blocks.size(); ++i) {
            ASSERT_EQ(updated.blocks[i].start, whole.blocks[i].start) << i;
            ASSERT_EQ(updated.blocks[i].end, whole.blocks[i].end) << i;
            ASSERT_EQ(updated.blocks[i].type, whole.blocks[i].type) << i;
        }
        index = std::move(updated);
    }
}

} // namespace

// Also in pages that end in link definitions used by headings elsewhere.
TEST(Outline, EditsReadAgainOnlyAroundThemGiveTheWholeTextsOutline)
{
    for (const std::string& document : {outline_document(), linked_pages_document()}) {
        SCOPED_TRACE(document.substr(0, 20));
        expect_edits_read_as_whole(document, 300);
    }
}

// An edit beside a heading that uses a definition on another page, beside
// a definition, and at the end of the text.
TEST(Outline, EditsBesideLinkDefinitionsReadAsTheWholeText)
{
    const std::string document =
        "# A\n\n[ÉTÉ]: /e\n\none\n\ntwo\n\n# [Été] [ete]\n\nthree\n\nfour\n\n" + linked_pages_document();
    for (const std::string marker : {"# [Été]", "[ÉTÉ]: /e", "[p5]: #p5", "[ÉTÉ 6]: /e", "[Page 3]", ""}) {
        SCOPED_TRACE(marker);
        ChunkedText text(document);
        const OutlineIndex index = index_outline(text.snapshot());
        const std::size_t at = marker.empty() ? document.size() : document.find(marker) + marker.size();
        ASSERT_LE(at, document.size());
        text.replace(at, 0, "x");
        EXPECT_EQ(update_outline(index, text.snapshot()).headings, index_outline(text.snapshot()).headings);
        text.replace(at, 1, "\n\n");
        EXPECT_EQ(update_outline(index, text.snapshot()).headings, index_outline(text.snapshot()).headings);
    }
}
