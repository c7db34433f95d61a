/*
 * Feeds short Markdown texts to the outline extraction and compares the headings found. One test
 * looks at text and level through a helper that drops the offsets; the other checks the offsets
 * themselves.
 */
#include "src/document/outline.h"

#include <gtest/gtest.h>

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
    // Headings without text are left out of the outline, and inline markup is reduced to its text.
    EXPECT_EQ(titles("#\n#   \n# **Bold** `code`\n"), (Titles{{"Bold code", 1}}));
    EXPECT_EQ(titles("## Title ##\n"), (Titles{{"Title", 2}}));
    EXPECT_EQ(titles("a\nb\n===\n"), (Titles{{"a b", 1}}));
    EXPECT_EQ(titles("# Intro {#id}\n"), (Titles{{"Intro {#id}", 1}}));
    // Front matter is no heading; a rule and a setext heading stay one.
    EXPECT_EQ(titles("---\ntitle: A\n---\n# Body\n"), (Titles{{"Body", 1}}));
    // The closing dashes underline Foo and make it level 2; read as front matter, this text would
    // give no heading.
    EXPECT_EQ(titles("---\nFoo\n---\n"), (Titles{{"Foo", 2}}));
    EXPECT_EQ(titles("> # Quoted\n\n- ## Listed\n\n```\n# not a heading\n```\n"),
              (Titles{{"Quoted", 1}, {"Listed", 2}}));
    EXPECT_EQ(titles("### Deep\n# Top\n# Top\n"), (Titles{{"Deep", 3}, {"Top", 1}, {"Top", 1}}));
    EXPECT_EQ(titles("# [link](x) ![alt](y.png) <b>html</b>\n"), (Titles{{"link alt html", 1}}));
}

TEST(Outline, OffsetsPointIntoTheText)
{
    const std::string text = "intro\n\n## Title ##\nbody\n";
    const auto outline = extract_outline(text);
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_EQ(outline[0].start, text.find("##"));
    // The end lies just past the title, before the closing marks: start is 7 and end is 15 here.
    EXPECT_EQ(outline[0].end, text.find("Title") + 5);
    EXPECT_EQ(text.substr(outline[0].start, 2), "##");
}
