#include "src/kit/theme_registry.h"

#include <gtest/gtest.h>

using namespace scrivlet::kit;

TEST(ThemeRegistry, SwitchingStartsFromTheBuiltInTheme)
{
    auto& registry = ThemeRegistry::instance();
    registry.switch_to(Appearance::Light);
    registry.set_colour("background", QColor("#123456"));
    EXPECT_EQ(registry.colour("background"), QColor("#123456"));
    registry.switch_to(Appearance::Light);
    EXPECT_EQ(registry.colour("background"), registry.builtin(Appearance::Light).colours.at("background"));
    EXPECT_FALSE(registry.colour("no-such-slot").isValid());
}

TEST(ThemeRegistry, EditorThemeIsCopiedOnWrite)
{
    auto& registry = ThemeRegistry::instance();
    registry.switch_to(Appearance::Dark);
    const auto held = registry.editor_theme();
    registry.editor_theme_for_writing().syntax["keyword"] = SyntaxStyle{QColor("#A626A4"), false};
    EXPECT_NE(held->syntax.at("keyword").colour, QColor("#A626A4"));
    EXPECT_EQ(registry.editor_theme()->syntax.at("keyword").colour, QColor("#A626A4"));
    EXPECT_NE(registry.builtin(Appearance::Dark).editor->syntax.at("keyword").colour, QColor("#A626A4"));
}

TEST(ThemeRegistry, StyleNamesWithDotsFindUnderscoredKinds)
{
    const auto& theme = *ThemeRegistry::instance().builtin(Appearance::Light).editor;
    ASSERT_NE(theme.style_for("comment.doc"), nullptr);
    EXPECT_EQ(theme.style_for("comment.doc"), theme.style_for("comment_doc"));
    EXPECT_EQ(theme.style_for("no-such-kind"), nullptr);
    EXPECT_EQ(syntax_token_kinds().size(), 41u);
}
