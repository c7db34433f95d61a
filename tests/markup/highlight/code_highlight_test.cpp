/*
 * Checks the conversion from RGBA bytes to HSLA and the highlighter that turns a language word and
 * code into coloured spans. Most span checks go through expect_covering, which demands that the
 * spans tile the code exactly; others compare two runs colour by colour. Which languages are
 * prepared is remembered between calls, so the Lua test relies on no earlier test in the same
 * process having highlighted Lua.
 */
#include "src/markup/highlight/code_highlight.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace scrivlet;

namespace {

// The spans are ordered, non-empty and cover [0, size).
void expect_covering(const std::vector<HighlightSpan>& spans, std::size_t size)
{
    // Holds the end of the previous span. Equality with the next start rules out both gaps and
    // overlaps, and the check after the loop catches a missing tail.
    std::size_t cursor = 0;
    for (const auto& span : spans) {
        EXPECT_EQ(span.start, cursor);
        EXPECT_LT(span.start, span.end);
        EXPECT_TRUE(span.style.color.has_value());
        EXPECT_FALSE(span.style.font_weight.has_value());
        EXPECT_FALSE(span.style.italic.has_value());
        cursor = span.end;
    }
    EXPECT_EQ(cursor, size);
}

} // namespace

TEST(Hsla, StandardConversion)
{
    struct Case {
        std::uint8_t r, g, b, a;
        Hsla expected;
    };
    // Hue is a fraction of a full turn, so green at 120 degrees is 1/3. For the last row the
    // extremes are 59 and 43: lightness is 102/510 = 0.2, saturation 16/102 = 0.1569 and hue (4 -
    // 5/16)/6 = 0.6146.
    const Case cases[] = {
        {255, 0, 0, 255, {0, 1, 0.5f, 1}},
        {0, 255, 0, 255, {1.0f / 3, 1, 0.5f, 1}},
        {0, 0, 255, 128, {2.0f / 3, 1, 0.5f, 128 / 255.0f}},
        {255, 0, 255, 255, {5.0f / 6, 1, 0.5f, 1}},
        {128, 128, 128, 255, {0, 0, 128 / 255.0f, 1}},
        {255, 255, 255, 255, {0, 0, 1, 1}},
        {0, 0, 0, 0, {0, 0, 0, 0}},
        {0x2b, 0x30, 0x3b, 255, {0.6145833f, 0.1568627f, 0.2f, 1}},
    };
    for (const auto& c : cases) {
        const Hsla out = hsla_from_rgba(c.r, c.g, c.b, c.a);
        EXPECT_NEAR(out.h, c.expected.h, 1e-4);
        EXPECT_NEAR(out.s, c.expected.s, 1e-4);
        EXPECT_NEAR(out.l, c.expected.l, 1e-4);
        EXPECT_NEAR(out.a, c.expected.a, 1e-4);
        // A full turn is the same hue as 0, so the result must stay below 1.
        EXPECT_LT(out.h, 1.0f);
    }
}

TEST(CodeHighlight, EmptyCodeGivesNothing)
{
    // A known language gives no spans either when the code is empty, so a caller may not assume a
    // first span.
    EXPECT_TRUE(highlight_code("rust", "", false).empty());
}

TEST(CodeHighlight, UnknownOrMissingLanguageIsPlainText)
{
    const std::string code = "fn main() {}\nlet x = 1;";
    for (const char* token : {"", "no-such-language"}) {
        const auto spans = highlight_code(token, code, false);
        expect_covering(spans, code.size());
        // Only the colour has to be uniform; how many spans plain text is cut into is left open.
        for (const auto& span : spans)
            EXPECT_EQ(span.style.color, spans.front().style.color) << token;
    }
    // Plain Text takes the theme's default text colour.
    EXPECT_EQ(highlight_code("", "x", false).front().style.color, hsla_from_rgba(0x32, 0x32, 0x32, 255));
    EXPECT_EQ(highlight_code("", "x", true).front().style.color, hsla_from_rgba(0xc0, 0xc5, 0xce, 255));
}

TEST(CodeHighlight, LanguageWordIgnoresAsciiCaseAndFindsNames)
{
    const std::string code = "fn main() { let s = \"x\"; }\n";
    const auto reference = highlight_code("rs", code, false);
    expect_covering(reference, code.size());
    // Guards the loop below: if "rs" fell back to plain text, every other word could do the same
    // and still match.
    EXPECT_GT(reference.size(), 3u);
    for (const char* token : {"RS", "Rs", "rust", "Rust"}) {
        const auto spans = highlight_code(token, code, false);
        ASSERT_EQ(spans.size(), reference.size()) << token;
        for (std::size_t i = 0; i < spans.size(); ++i)
            EXPECT_EQ(spans[i].style.color, reference[i].style.color) << token;
    }
}

TEST(CodeHighlight, LastLineWithoutBreakAndLoneLineBreak)
{
    const auto with_break = highlight_code("py", "x = 'a'\ny = 'b'\n", false);
    const auto without_break = highlight_code("py", "x = 'a'\ny = 'b'", false);
    // The first line has 8 bytes with its break and the second 7 without one.
    expect_covering(without_break, 15);
    ASSERT_FALSE(without_break.empty());
    // With a final break the last span is the break itself, so the string's closing quote sits one
    // span earlier.
    EXPECT_EQ(with_break[with_break.size() - 2].style.color, without_break.back().style.color);

    const auto lone = highlight_code("py", "\n", false);
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_EQ(lone.front().start, 0u);
    EXPECT_EQ(lone.front().end, 1u);
}

TEST(CodeHighlight, DarkAndLightThemesDiffer)
{
    const std::string code = "// note\n";
    const auto light = highlight_code("js", code, false);
    const auto dark = highlight_code("js", code, true);
    ASSERT_FALSE(light.empty());
    ASSERT_FALSE(dark.empty());
    EXPECT_NE(light.front().style.color, dark.front().style.color);
}

// Until a highlight has gone through a language, asking only if it is
// prepared costs no grammar reading and gives nothing; afterwards it gives
// the same colours, for every word naming that language.
TEST(CodeHighlight, ALanguageIsPreparedByItsFirstHighlight)
{
    const std::string code = "local function f(x)\n  return x + 1 -- one more\nend\n";
    // Both questions must come before the highlight_code call that prepares Lua. Neither another
    // case nor the other theme finds it ready.
    EXPECT_FALSE(highlight_code_if_prepared("lua", code, false).has_value());
    EXPECT_FALSE(highlight_code_if_prepared("LUA", code, true).has_value());
    const auto reference = highlight_code("lua", code, false);
    EXPECT_GT(reference.size(), 3u);
    for (const char* token : {"lua", "Lua"}) {
        const auto prepared = highlight_code_if_prepared(token, code, false);
        ASSERT_TRUE(prepared.has_value()) << token;
        ASSERT_EQ(prepared->size(), reference.size()) << token;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            EXPECT_EQ((*prepared)[i].start, reference[i].start);
            EXPECT_EQ((*prepared)[i].end, reference[i].end);
            EXPECT_EQ((*prepared)[i].style, reference[i].style);
        }
    }
    // Erlang has not been highlighted in these tests, yet empty code gets an answer, so a missing
    // value is not the same as an empty input.
    EXPECT_TRUE(highlight_code_if_prepared("erlang", "", false).has_value());
}
