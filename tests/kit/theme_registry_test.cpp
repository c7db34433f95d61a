/*
 * Checks the shared theme registry and the menu styled from it. Switching loads a built-in theme
 * as the current one, and later changes touch only that working copy, never the built-in themes or
 * an editor theme that someone still holds. The registry keeps its state between tests, so each
 * test that depends on the current theme switches first.
 */
#include "src/kit/theme_registry.h"
#include "src/kit/theme_style.h"

#include "tests/support/contrast.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace scrivlet::kit;

TEST(ThemeRegistry, SwitchingStartsFromTheBuiltInTheme)
{
    auto& registry = ThemeRegistry::instance();
    registry.switch_to(Appearance::Light);
    registry.set_colour("background", QColor("#123456"));
    EXPECT_EQ(registry.colour("background"), QColor("#123456"));
    // Switching to the appearance already in use is not skipped: it still throws away the changed
    // colour.
    registry.switch_to(Appearance::Light);
    EXPECT_EQ(registry.colour("background"), registry.builtin(Appearance::Light).colours.at("background"));
    EXPECT_FALSE(registry.colour("no-such-slot").isValid());
}

TEST(ThemeRegistry, EditorThemeIsCopiedOnWrite)
{
    auto& registry = ThemeRegistry::instance();
    registry.switch_to(Appearance::Dark);
    // Holding this pointer makes the theme shared, so the write below must go to a fresh copy. The
    // held theme and the built-in one both keep their old keyword colour.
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
    // Compares pointers: both spellings must lead to the same entry, not just to equal styles.
    EXPECT_EQ(theme.style_for("comment.doc"), theme.style_for("comment_doc"));
    EXPECT_EQ(theme.style_for("no-such-kind"), nullptr);
    EXPECT_EQ(syntax_token_kinds().size(), 41u);
}

// The row the arrow keys move to stands out from the menu by 3:1 at least,
// in both themes.
TEST(ThemedMenu, TheKeyboardRowIsMarkedInBothThemes)
{
    auto& registry = ThemeRegistry::instance();
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        registry.switch_to(appearance);
        QMenu* menu = themed_menu(QStringLiteral("test-menu"), nullptr);
        // The test deletes the menu itself, so closing must not delete it as well.
        menu->setAttribute(Qt::WA_DeleteOnClose, false);
        for (const char* text : {"打开", "保存", "另存为"})
            menu->addAction(QString::fromUtf8(text));
        menu->popup(QPoint(10, 10));
        QAction* row = menu->actions().at(1);
        const QRect area = menu->actionGeometry(row);
        // Taken before any key is pressed, so that the two pictures of the row differ only by its
        // marking.
        const QImage before = menu->grab().toImage().copy(area);
        QTest::keyClick(menu, Qt::Key_Down);
        // The first Down moves to row 0 and the second to row 1, the one being measured.
        QTest::keyClick(menu, Qt::Key_Down);
        ASSERT_EQ(menu->activeAction(), row);
        const QImage after = menu->grab().toImage().copy(area);
        EXPECT_GE(scrivlet::test::greatest_change(before, after), 3.0) << static_cast<int>(appearance);
        delete menu;
    }
    // Leaves the shared registry on the light theme, not on the dark one from the last pass.
    registry.switch_to(Appearance::Light);
}
