#include "src/app/settings/theme_builder.h"

#include <gtest/gtest.h>

using namespace scrivlet;
using kit::Appearance;
using kit::ThemeRegistry;

TEST(ThemeBuilder, WritesThePaletteOfEachMode)
{
    struct Case {
        Appearance appearance;
        const char* slot;
        const char* colour;
    };
    const Case cases[] = {
        {Appearance::Light, "background", "#FFFFFF"},
        {Appearance::Dark, "background", "#1E1E1E"},
        {Appearance::Light, "link", "#0078D4"},
        {Appearance::Dark, "link", "#007ACC"},
        {Appearance::Light, "caret", "#0078D4"},
        {Appearance::Dark, "ring", "#007ACC"},
        {Appearance::Light, "sidebar.primary.background", "#0078D4"},
        {Appearance::Dark, "sidebar.background", "#252526"},
        {Appearance::Dark, "tab.foreground", "#A0A0A0"},
        {Appearance::Light, "title_bar.border", "#E5E5E5"},
        {Appearance::Dark, "selection.background", "#264F78"},
    };
    for (const auto& c : cases) {
        apply_theme(c.appearance);
        EXPECT_EQ(ThemeRegistry::instance().colour(c.slot), QColor(c.colour)) << c.slot;
    }
}

TEST(ThemeBuilder, SwitchingBackAndForthGivesTheSameValues)
{
    auto& registry = ThemeRegistry::instance();
    apply_theme(Appearance::Dark);
    const auto first = registry.current().colours;
    apply_theme(Appearance::Light);
    apply_theme(Appearance::Dark);
    EXPECT_EQ(registry.current().colours, first);
    // A slot the palette leaves alone keeps the built-in value of the mode.
    EXPECT_EQ(registry.colour("scrollbar.thumb.background"),
        registry.builtin(Appearance::Dark).colours.at("scrollbar.thumb.background"));
}

TEST(ThemeBuilder, SyntaxColoursAreWrittenOnlyInLightMode)
{
    auto& registry = ThemeRegistry::instance();
    apply_theme(Appearance::Light);
    const auto light = registry.editor_theme();
    EXPECT_EQ(light->syntax.at("keyword"), (kit::SyntaxStyle{QColor("#A626A4"), false}));
    EXPECT_EQ(light->syntax.at("comment_doc"), (kit::SyntaxStyle{QColor("#A0A1A7"), true}));
    EXPECT_EQ(light->syntax.at("operator"), registry.builtin(Appearance::Light).editor->syntax.at("operator"));
    EXPECT_EQ(light->colours.at("editor_active_line"), QColor("#F0F0F0"));

    apply_theme(Appearance::Dark);
    EXPECT_EQ(registry.editor_theme()->syntax, registry.builtin(Appearance::Dark).editor->syntax);
    EXPECT_EQ(registry.editor_theme()->colours.at("editor_active_line"), QColor("#282828"));
}
