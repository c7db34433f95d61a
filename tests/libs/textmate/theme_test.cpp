/*
 * Loads themes from JSON and asks for the style of a list of scopes, ordered from the outermost
 * in. The tests cover which rule wins, which input is refused, and the built-in themes found by
 * name.
 */
#include "libs/textmate/data/embedded_data.h"
#include "libs/textmate/theme.h"

#include <gtest/gtest.h>

using namespace scrivlet::textmate;

TEST(Theme, MostSpecificRuleWinsAndOuterScopesInherit)
{
    // The entry without a scope sets the defaults. "strings" is there to show that selectors match
    // whole dotted parts: it must not colour "string".
    const auto theme = Theme::from_json(R"json({"name": "t", "settings": [
        {"settings": {"foreground": "#111111", "background": "#ffffff"}},
        {"scope": "string", "settings": {"foreground": "#00aa00"}},
        {"scope": "string.quoted.double", "settings": {"foreground": "#0000aa"}},
        {"scope": "meta.tag string", "settings": {"foreground": "#aa0000"}},
        {"scope": ["comment", "punctuation.definition.comment"], "settings": {"foreground": "#88888880"}},
        {"scope": "strings", "settings": {"foreground": "#123456"}}
    ]})json");
    ASSERT_TRUE(theme);
    const auto fg = [&](std::vector<std::string_view> scopes) { return theme->style_for(scopes).foreground; };
    EXPECT_EQ(fg({"source"}), (Rgba{0x11, 0x11, 0x11, 0xff}));
    EXPECT_EQ(fg({"source", "string.quoted.single"}), (Rgba{0, 0xaa, 0, 0xff}));
    // Both "string" and "string.quoted.double" match here, and the longer one wins.
    EXPECT_EQ(fg({"source", "string.quoted.double.js"}), (Rgba{0, 0, 0xaa, 0xff}));
    // "meta.tag string" also asks for an outer scope, which makes it more specific than "string"
    // alone.
    EXPECT_EQ(fg({"text", "meta.tag", "string.quoted.single"}), (Rgba{0xaa, 0, 0, 0xff}));
    // An inner scope without a rule keeps its outer scope's colour.
    EXPECT_EQ(fg({"source", "string.quoted.single", "punctuation.x"}), (Rgba{0, 0xaa, 0, 0xff}));
    // A fourth pair of digits is the alpha, here 0x80. Colours with three pairs come out opaque,
    // with 0xff.
    EXPECT_EQ(fg({"source", "comment.line"}), (Rgba{0x88, 0x88, 0x88, 0x80}));
    EXPECT_EQ(theme->default_style().background, (Rgba{0xff, 0xff, 0xff, 0xff}));
}

TEST(Theme, RejectsWhatIsNoTheme)
{
    // Valid JSON of the wrong kind, then an object without settings, then text that is no JSON:
    // each gives an empty result.
    EXPECT_FALSE(Theme::from_json("[]"));
    EXPECT_FALSE(Theme::from_json("{\"name\": \"x\"}"));
    EXPECT_FALSE(Theme::from_json("not json"));
}

TEST(Theme, DefaultThemesLoad)
{
    const Theme* light = default_theme("InspiredGitHub");
    const Theme* dark = default_theme("base16-ocean.dark");
    ASSERT_NE(light, nullptr);
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(light->default_style().background, (Rgba{0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(dark->default_style().background, (Rgba{0x2b, 0x30, 0x3b, 0xff}));
    EXPECT_NE(light->style_for({"source", "string"}).foreground, light->default_style().foreground);
    EXPECT_NE(dark->style_for({"source", "keyword"}).foreground, dark->default_style().foreground);
    // An unknown name gives null, not some fallback theme.
    EXPECT_EQ(default_theme("Solarized"), nullptr);
}
