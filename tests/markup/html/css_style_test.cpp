/*
 * Pins down how CSS lengths, colours and single declarations are read. The two value parsers
 * return an empty optional for text they refuse, while parse_inline_style changes the InlineStyle
 * it is given, so declarations applied one after another build on each other. A refused value may
 * clear a field or leave it alone, depending on the property. The number passed last is the font
 * size that em refers to.
 */
#include "src/markup/html/css_style.h"

#include "tests/markup/html/test_theme.h"

#include <gtest/gtest.h>

namespace scrivlet::html {
namespace {

const HtmlTheme& theme = test::light_theme;

TEST(CssLength, UnitsAndRejections)
{
    EXPECT_EQ(parse_css_length("12px", 16), 12.0F);
    EXPECT_EQ(parse_css_length("  12 PX ", 16), 12.0F);
    EXPECT_EQ(parse_css_length("12", 16), 12.0F);
    EXPECT_EQ(parse_css_length("1.5em", 16), 24.0F);
    // rem ignores the font size passed in: 2 x 16 is 32, not 2 x 10.
    EXPECT_EQ(parse_css_length("2rem", 10), 32.0F);
    EXPECT_EQ(parse_css_length("-4px", 16), -4.0F);
    EXPECT_EQ(parse_css_length("+1e1px", 16), 10.0F);
    // Refusal is an empty optional, distinct from a length of 0. "nanpx" and "inf" are listed
    // because common number parsers accept such words.
    for (const char* bad : {"50%", "auto", "large", "", "url(x.png)", "nanpx", "inf", "12 !important"})
        EXPECT_FALSE(parse_css_length(bad, 16)) << bad;
}

TEST(CssLength, ClampsHugeValues)
{
    EXPECT_EQ(parse_css_length("1e30px", 16), max_css_length);
    EXPECT_EQ(parse_css_length("-99999999", 16), -max_css_length);
    // The product 1e60 does not fit a float, so there is no finite value left to clamp, unlike
    // 1e30px above.
    EXPECT_EQ(parse_css_length("1e30em", 1e30F), std::nullopt);
}

TEST(CssColor, HexRgbAndNames)
{
    const auto red = hsla_from_rgb(255, 0, 0);
    EXPECT_EQ(parse_css_color("#ABC"), parse_css_color("#aabbcc"));
    EXPECT_EQ(parse_css_color("rgb(255, 0, 0)"), red);
    EXPECT_EQ(parse_css_color("rgb(255,0,0,0.5)"), red);
    EXPECT_EQ(parse_css_color("RED"), red);
    // 64 zeros would fit in a number of any width, so it is the count of digits that has to be
    // refused.
    const std::string long_hex = "#" + std::string(64, '0');
    for (const char* bad : {"#aabbccdd", "#abcd", "rgb(255,0,0,1)", "rgb(256,0,0)", "rgba(255,0,0,1)", "transparent",
             "#ggg", long_hex.c_str()})
        EXPECT_FALSE(parse_css_color(bad)) << bad;

    const auto blue = *parse_css_color("#0000ff");
    EXPECT_FLOAT_EQ(blue.h, 2.0F / 3.0F);
    EXPECT_FLOAT_EQ(blue.s, 1.0F);
    EXPECT_FLOAT_EQ(blue.l, 0.5F);
    // The bytes are 246, 248 and 250: saturation is 4/14, lightness 496/510, and hue 60 x (4 -
    // 2/4) = 210 degrees.
    const auto code = *parse_css_color("#f6f8fa");
    EXPECT_NEAR(code.h * 360, 210, 0.01);
    EXPECT_NEAR(code.s, 0.2857, 0.0001);
    EXPECT_NEAR(code.l, 0.9725, 0.0001);
}

TEST(CssStyle, DeclarationsSetAndClearFields)
{
    InlineStyle style;
    parse_inline_style(style, "color", "red", theme, 16);
    EXPECT_TRUE(style.color);
    // "!important" is not stripped, so the value is no known colour, and that clears the red set
    // before.
    parse_inline_style(style, "color", "red !important", theme, 16);
    EXPECT_FALSE(style.color);

    // "auto" only sets the flag. The one remaining length then fills all four sides.
    parse_inline_style(style, "margin", "10px auto", theme, 16);
    EXPECT_EQ(style.margin, (BoxLengths{10, 10, 10, 10}));
    EXPECT_TRUE(style.margin_auto);
    // Order is top, right, bottom, left; the missing left side copies the right one, 2.
    parse_inline_style(style, "padding", "1px 2px 3px", theme, 16);
    EXPECT_EQ(style.padding, (BoxLengths{1, 2, 3, 2}));
    // Five values are refused as a whole and the earlier padding stays, whereas a refused colour
    // clears its field.
    parse_inline_style(style, "padding", "1 2 3 4 5", theme, 16);
    EXPECT_EQ(style.padding, (BoxLengths{1, 2, 3, 2}));

    InlineStyle sides;
    // Only a horizontal side sets the flag, and "auto" leaves the side's length at 0.
    parse_inline_style(sides, "margin-top", "auto", theme, 16);
    EXPECT_FALSE(sides.margin_auto);
    parse_inline_style(sides, "margin-left", "auto", theme, 16);
    EXPECT_TRUE(sides.margin_auto);
    EXPECT_EQ(sides.margin, (BoxLengths{0, 0, 0, 0}));

    InlineStyle borders;
    // The field holds just a colour: a value naming none falls back to the theme's border colour.
    parse_inline_style(borders, "border", "none", theme, 16);
    EXPECT_EQ(borders.border, theme.border);
    parse_inline_style(borders, "border", "1px solid red", theme, 16);
    EXPECT_EQ(borders.border, hsla_from_rgb(255, 0, 0));
}

TEST(CssStyle, FontWeightFamilyShorthandAndKeywords)
{
    // Dereferencing bold relies on font-weight setting it for each value tried here, to false for
    // words it does not know. 600 counts as bold, 500 does not, and case matters.
    const auto bold = [](const char* value) {
        InlineStyle style;
        parse_inline_style(style, "font-weight", value, theme, 16);
        return *style.bold;
    };
    EXPECT_TRUE(bold("600"));
    EXPECT_TRUE(bold("bold"));
    EXPECT_FALSE(bold("500"));
    EXPECT_FALSE(bold("bolder"));
    EXPECT_FALSE(bold("BOLD"));

    const auto mono = [](const char* value) {
        InlineStyle style;
        parse_inline_style(style, "font-family", value, theme, 16);
        return style.monospace;
    };
    EXPECT_FALSE(mono("Consolas"));
    EXPECT_TRUE(mono("consolas"));
    EXPECT_TRUE(mono("monospace"));

    InlineStyle font;
    // The shorthand yields only a size, taken from the first part that reads as a length. A bare
    // number is one, so "700 12px" gives 700.
    parse_inline_style(font, "font", "italic bold 12px/30px Georgia", theme, 16);
    EXPECT_EQ(font.font_size, 12.0F);
    EXPECT_FALSE(font.bold);
    EXPECT_FALSE(font.italic);
    parse_inline_style(font, "font", "700 12px serif", theme, 16);
    EXPECT_EQ(font.font_size, 700.0F);

    InlineStyle misc;
    parse_inline_style(misc, "text-align", "justify", theme, 16);
    EXPECT_FALSE(misc.text_align);
    parse_inline_style(misc, "display", "none", theme, 16);
    EXPECT_TRUE(misc.hidden);
    parse_inline_style(misc, "display", "block", theme, 16);
    EXPECT_FALSE(misc.hidden);
    // Property names are compared as they stand; parse_style_sheet lower-cases them before its
    // rules get here.
    parse_inline_style(misc, "COLOR", "red", theme, 16);
    EXPECT_FALSE(misc.color);
}

TEST(CssStyle, RelativeLengthsUseOwnFontSizeExceptFontSize)
{
    InlineStyle style;
    // A margin of 1em uses the element's own 26. font-size uses the 16 passed in, giving 32 and
    // not 52.
    style.font_size = 26;
    parse_inline_style(style, "margin", "1em", theme, 16);
    EXPECT_EQ(style.margin[0], 26.0F);
    parse_inline_style(style, "font-size", "2em", theme, 16);
    EXPECT_EQ(style.font_size, 32.0F);
}

} // namespace
} // namespace scrivlet::html
