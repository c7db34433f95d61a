/*
 * Drives the settings page inside a real window. The page is opened with its key, its buttons are
 * found by object name and clicked, and the outcome is checked in the widgets, in settings.json
 * and in live state such as the theme registry, the editor's font or the tray flag. Buttons are
 * looked up again on each access, so a check after a click reads what the page shows at that
 * moment. Stored settings have to be written before open_window, and tests that loop over several
 * of them drop the old window before opening the next.
 */
#include "tests/app/shell_fixture.h"

#include "src/app/settings/settings_edits.h"
#include "src/document/document_view.h"
#include "src/kit/code_editor.h"
#include "src/kit/theme_registry.h"
#include "src/tray/tray_state.h"

#include "tests/support/contrast.h"
#include "tests/support/qt_test_support.h"

#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;

namespace {

// control and font_menu return null when nothing matches. size_shown and selected use the button
// without a check, so they need an open page and an existing id.
class SettingsPageTest : public ShellTest {
protected:
    QDialog* open_page()
    {
        // Ctrl+, is the page's default key.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
        QTest::keyClick(target, Qt::Key_Comma, Qt::ControlModifier);
        pump_events(10);
        return dialog(QStringLiteral("settings-dialog"));
    }
    QPushButton* control(const QString& id)
    {
        QDialog* page = dialog(QStringLiteral("settings-dialog"));
        return page ? page->findChild<QPushButton*>(id) : nullptr;
    }
    // A failed ASSERT returns from this helper only, and the calling test runs on.
    // QPushButton::click does nothing on a disabled button, so a click without effect can also
    // mean that.
    void click(const QString& id)
    {
        QPushButton* button = control(id);
        ASSERT_NE(button, nullptr) << id.toStdString();
        button->click();
        pump_events(10);
    }
    // The value box of a font-size row: the label between its buttons.
    QString size_shown(const QString& row)
    {
        // The minus button serves as the way into the row: the first label under its parent is
        // taken as the value, so another label placed there could be read instead.
        QPushButton* minus = control(row + QStringLiteral("-minus"));
        for (QLabel* value : minus->parentWidget()->findChildren<QLabel*>())
            return value->text();
        return {};
    }
    bool selected(const QString& option) { return control(option)->property("look").toString() == "primary"; }
    // An open QMenu is a window of its own, so it is searched for among the top-level widgets and
    // not inside the page. Hidden ones are skipped, as a closed menu may still exist.
    QMenu* font_menu() const
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(widget);
            if (menu && menu->objectName() == QStringLiteral("editor-font-menu") && menu->isVisible())
                return menu;
        }
        return nullptr;
    }
    void choose(const QString& family)
    {
        QMenu* menu = font_menu();
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == family) {
                // trigger() runs the action but leaves the menu open, so it is closed by hand;
                // otherwise font_menu() could still find it after the next opening.
                action->trigger();
                menu->close();
                pump_events(10);
                return;
            }
        }
        FAIL() << family.toStdString();
    }
};

} // namespace

TEST_F(SettingsPageTest, ShowsTheLiveSettingsWithTheirElementIds)
{
    open_window();
    QDialog* page = open_page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("设置"));
    EXPECT_EQ(page->width(), 560);
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("settings-scroll")), nullptr);

    EXPECT_TRUE(selected(QStringLiteral("深色")));
    EXPECT_FALSE(selected(QStringLiteral("浅色")));
    EXPECT_FALSE(selected(QStringLiteral("系统")));
    EXPECT_EQ(control(QStringLiteral("editor-font-family"))->text(), QStringLiteral("跟随主题"));
    EXPECT_EQ(size_shown(QStringLiteral("编辑器字号")), QStringLiteral("14"));
    EXPECT_EQ(size_shown(QStringLiteral("预览字号")), QStringLiteral("15"));
    EXPECT_EQ(control(QStringLiteral("编辑器字号-minus"))->text(), QStringLiteral("−"));
    EXPECT_EQ(control(QStringLiteral("自动保存-toggle"))->text(), QStringLiteral("已禁用"));
    EXPECT_EQ(control(QStringLiteral("显示隐藏文件-toggle"))->text(), QStringLiteral("已启用"));
    EXPECT_EQ(control(QStringLiteral("关闭时最小化到托盘-toggle"))->text(), QStringLiteral("已启用"));
    for (int i = 0; i < 4; ++i) {
        QPushButton* make_default = control(QStringLiteral("default-app-%1").arg(i));
        ASSERT_NE(make_default, nullptr);
        EXPECT_EQ(make_default->text(), QStringLiteral("设为默认"));
        EXPECT_TRUE(make_default->isEnabled());
    }
}

TEST_F(SettingsPageTest, EveryToggleAppliesAndSavesAtOnce)
{
    open_window({write_file("a.md", "# a\n")});
    // The flag is global and outlives the window, so another test may have left it false. Starting
    // from true lets the checks below tell which toggle changes it.
    tray::CLOSE_TO_TRAY.store(true);
    open_page();

    click(QStringLiteral("自动保存-toggle"));
    EXPECT_EQ(read_json("settings.json")["autosave"], true);
    EXPECT_TRUE(shell().active_document()->autosave());
    EXPECT_EQ(control(QStringLiteral("自动保存-toggle"))->text(), QStringLiteral("已启用"));

    click(QStringLiteral("显示隐藏文件-toggle"));
    EXPECT_EQ(read_json("settings.json")["show_hidden_files"], false);
    EXPECT_TRUE(tray::CLOSE_TO_TRAY.load()) << "only the tray toggle reaches the close hook";

    click(QStringLiteral("关闭时最小化到托盘-toggle"));
    EXPECT_EQ(read_json("settings.json")["close_to_tray"], false);
    EXPECT_FALSE(tray::CLOSE_TO_TRAY.load());
    EXPECT_EQ(control(QStringLiteral("关闭时最小化到托盘-toggle"))->text(), QStringLiteral("已禁用"));
}

TEST_F(SettingsPageTest, FontSizesStepWithinTenToThirtyTwo)
{
    // stored goes into settings.json for both font sizes; saved is what the editor's row must then
    // write, and shown is the whole number on the page.
    struct Case {
        float stored;
        const char* button;
        double saved;
        const char* shown;
    };
    // The step comes first and the limits after it. From 40, minus gives 39, cut to 32; limiting
    // first would give 31. From 5, plus gives 6, raised to 10, not 11. A fraction survives the
    // step: 14.5 becomes 15.5 in the file, while the page shows 16.
    const Case cases[] = {
        {10, "编辑器字号-minus", 10, "10"},
        {32, "编辑器字号-plus", 32, "32"},
        {40, "编辑器字号-minus", 32, "32"},
        {40, "编辑器字号-plus", 32, "32"},
        {5, "编辑器字号-plus", 10, "10"},
        {5, "编辑器字号-minus", 10, "10"},
        {14.5f, "编辑器字号-plus", 15.5, "16"},
        {9, "编辑器字号-plus", 10, "10"},
        {20, "编辑器字号-minus", 19, "19"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " from " + std::to_string(c.stored));
        // The old window goes first, so the settings written next are loaded by a new one.
        window_.reset();
        write_settings({{"editor_font_size", c.stored}, {"preview_font_size", c.stored}});
        open_window();
        open_page();
        // Even a step that changes nothing writes the file.
        remove_config("settings.json");
        click(QString::fromUtf8(c.button));
        EXPECT_DOUBLE_EQ(read_json("settings.json")["editor_font_size"].get<double>(), c.saved);
        EXPECT_EQ(size_shown(QStringLiteral("编辑器字号")), QString::fromUtf8(c.shown));
        // The preview's size is a setting of its own.
        EXPECT_DOUBLE_EQ(read_json("settings.json")["preview_font_size"].get<double>(), c.stored);
    }
    // A half goes to the even neighbour: 14.5 shows as 14 and 15.5 as 16. Rounding halves up would
    // show 15 for the first.
    EXPECT_EQ(shown_font_size(14.5f), 14);
    EXPECT_EQ(shown_font_size(15.5f), 16);
}

TEST_F(SettingsPageTest, ThePreviewSizeHasItsOwnStepper)
{
    open_window();
    open_page();
    click(QStringLiteral("预览字号-plus"));
    EXPECT_DOUBLE_EQ(read_json("settings.json")["preview_font_size"].get<double>(), 16.0);
    EXPECT_EQ(size_shown(QStringLiteral("预览字号")), QStringLiteral("16"));
    EXPECT_EQ(size_shown(QStringLiteral("编辑器字号")), QStringLiteral("14"));
}

// The font button lists the installed families, fixed-pitch ones first, and
// the one chosen is saved, shown and drawn by the editor.
TEST_F(SettingsPageTest, TheEditorFontIsChosenFromTheInstalledFamilies)
{
    open_window({write_file("a.md", "# a\n")});
    open_page();
    const QString id = QStringLiteral("editor-font-family");
    click(id);
    QMenu* menu = font_menu();
    ASSERT_NE(menu, nullptr);
    QStringList offered;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            offered << action->text();
    }
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_EQ(offered.takeFirst(), QStringLiteral("跟随主题"));
    EXPECT_TRUE(menu->actions().front()->isChecked());
    QStringList installed;
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        if (!QFontDatabase::isPrivateFamily(family))
            installed << family;
    }
    // Equal counts plus the membership check below mean that nothing extra is offered, provided no
    // family is listed twice.
    EXPECT_EQ(offered.size(), installed.size());
    for (const QString& family : installed)
        EXPECT_TRUE(offered.contains(family)) << family.toStdString();
    // Finds where the fixed-pitch families end. What comes before is fixed-pitch by the search
    // itself, so it is enough that none follows. If the list has no proportional family, the range
    // is empty and the second check holds.
    const auto first_proportional = std::find_if(
        offered.begin(), offered.end(), [](const QString& family) { return !QFontDatabase::isFixedPitch(family); });
    ASSERT_NE(first_proportional, offered.begin()) << "a fixed-pitch family is installed";
    EXPECT_TRUE(std::none_of(first_proportional, offered.end(), [](const QString& family) {
        return QFontDatabase::isFixedPitch(family);
    })) << "fixed-pitch families come first";

    const QString chosen = offered.front();
    choose(chosen);
    EXPECT_EQ(read_json("settings.json")["editor_font_family"], chosen.toStdString());
    EXPECT_EQ(control(id)->text(), chosen);
    // QFontInfo reports the family really used after font matching; QFont::family() would only
    // repeat the name that was asked for.
    EXPECT_EQ(QFontInfo(active_text().editor()->font()).family(), chosen);
    click(id);
    const QList<QAction*> reopened = font_menu()->actions();
    EXPECT_TRUE(std::any_of(reopened.begin(), reopened.end(),
        [&](QAction* action) { return action->text() == chosen && action->isChecked(); }));
    choose(QStringLiteral("跟随主题"));
    EXPECT_TRUE(read_json("settings.json")["editor_font_family"].is_null());
    EXPECT_EQ(control(id)->text(), QStringLiteral("跟随主题"));
}

// The Windows families the settings may name stand for installed families
// of their kind, on the page and in the editor; settings.json keeps the name.
TEST_F(SettingsPageTest, WindowsFontFamiliesStandForInstalledOnes)
{
    // fixed_pitch picks the property the substitute must have: true asks for a fixed-pitch family,
    // false for one that can write Simplified Chinese.
    struct Case {
        const char* stored;
        bool fixed_pitch;
    };
    for (const Case& c : {Case{"Consolas", true}, Case{"JetBrains Mono", true}, Case{"Microsoft YaHei UI", false}}) {
        SCOPED_TRACE(c.stored);
        window_.reset();
        write_settings({{"editor_font_family", c.stored}});
        open_window({write_file("a.md", "# a\n")});
        open_page();
        // Which family is shown depends on the machine, and it may be the stored one if that is
        // installed. The checks therefore ask for its kind, not for a certain name.
        const QString shown = control(QStringLiteral("editor-font-family"))->text();
        EXPECT_TRUE(QFontDatabase::families().contains(shown)) << shown.toStdString();
        if (c.fixed_pitch)
            EXPECT_TRUE(QFontDatabase::isFixedPitch(shown)) << shown.toStdString();
        else
            EXPECT_TRUE(QFontDatabase::writingSystems(shown).contains(QFontDatabase::SimplifiedChinese))
                << shown.toStdString();
        EXPECT_EQ(QFontInfo(active_text().editor()->font()).family(), shown);
        // Changing an unrelated setting makes the page write the file, which would expose a
        // substitute saved in place of the stored name.
        click(QStringLiteral("自动保存-toggle"));
        EXPECT_EQ(read_json("settings.json")["editor_font_family"], c.stored);
    }
    // A family neither installed nor known is shown as written.
    window_.reset();
    write_settings({{"editor_font_family", "No Such Family"}});
    open_window();
    open_page();
    EXPECT_EQ(control(QStringLiteral("editor-font-family"))->text(), QStringLiteral("No Such Family"));
}

// The page's and the side panel's scroll bars are the theme's thin bars,
// without the platform's arrow buttons.
TEST_F(SettingsPageTest, ScrollBarsAreThinAndHaveNoArrows)
{
    open_window();
    open_page();
    // Asks the style where it would put the two arrow buttons and adds their sizes. QSize counts
    // as empty once its width or height is zero, so the sum is empty when neither button takes up
    // room.
    const auto arrow_area = [](QScrollBar* bar) {
        // Polishing applies the style sheet; a bar that was not shown yet could otherwise report
        // the platform's own measures.
        bar->ensurePolished();
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        // The range and the length of 200 are made up here, so the answer does not depend on
        // whether the content is long enough to scroll.
        option.minimum = 0;
        option.maximum = 100;
        option.pageStep = 10;
        option.subControls = QStyle::SC_All;
        option.rect = QRect(0, 0, bar->sizeHint().width(), 200);
        const QStyle* style = bar->style();
        return style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).size()
            + style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar).size();
    };
    for (const char* id : {"settings-scroll", "sidebar-scroll"}) {
        SCOPED_TRACE(id);
        auto* scroll = window_->findChild<QScrollArea*>(QString::fromLatin1(id));
        ASSERT_NE(scroll, nullptr);
        QScrollBar* bar = scroll->verticalScrollBar();
        EXPECT_EQ(bar->sizeHint().width(), 10);
        EXPECT_TRUE(arrow_area(bar).isEmpty()) << arrow_area(bar).width() << "x" << arrow_area(bar).height();
    }
}

TEST_F(SettingsPageTest, ThemeOptionsApplyTheThemeAndSave)
{
    // Dark is what the page shows without a stored theme, so starting from System makes the first
    // click a real change.
    write_settings({{"theme", "System"}});
    open_window({write_file("a.md", "# a\n")});
    open_page();
    EXPECT_TRUE(selected(QStringLiteral("系统")));

    click(QStringLiteral("深色"));
    EXPECT_TRUE(selected(QStringLiteral("深色")));
    EXPECT_FALSE(selected(QStringLiteral("系统")));
    EXPECT_EQ(kit::ThemeRegistry::instance().appearance(), kit::Appearance::Dark);
    EXPECT_EQ(read_json("settings.json")["theme"], "Dark");
    EXPECT_EQ(shell().active_document()->look().theme, ThemeMode::Dark);

    click(QStringLiteral("浅色"));
    EXPECT_EQ(kit::ThemeRegistry::instance().appearance(), kit::Appearance::Light);
    EXPECT_EQ(read_json("settings.json")["theme"], "Light");

    // Clicking the selected option applies and writes again.
    remove_config("settings.json");
    click(QStringLiteral("浅色"));
    EXPECT_EQ(read_json("settings.json")["theme"], "Light");
}

TEST_F(SettingsPageTest, TheThemeToggleKeySwitchesAndThePageFollows)
{
    write_settings({{"theme", "Dark"}});
    open_window();
    open_page();
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
    QTest::keyClick(target, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    pump_events(10);
    EXPECT_EQ(read_json("settings.json")["theme"], "Light");
    EXPECT_EQ(kit::ThemeRegistry::instance().appearance(), kit::Appearance::Light);
    EXPECT_TRUE(selected(QStringLiteral("浅色")));
}

TEST_F(SettingsPageTest, ADefaultApplicationButtonRegistersAndReports)
{
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "xdg-config").c_str(), 1);
    open_window();
    open_page();
    click(QStringLiteral("default-app-3"));
    // Waiting for the notice also sets the order: the files are read only after the registration
    // has reported success.
    EXPECT_TRUE(wait_until([&] { return notices().contains(QStringLiteral("已注册为默认打开方式")); }));
    std::ifstream list(root_ / "xdg-config" / "mimeapps.list");
    const std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Default Applications]\ntext/csv=scrivlet.desktop\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(root_ / "data" / "applications" / "scrivlet.desktop"));
    // The variables belong to the whole process and would point later tests at this folder. The
    // checks above are all EXPECTs, so this is reached after a failure too; an ASSERT in this body
    // could skip it.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

// Each control the Tab key reaches shows it has the focus by a change of at
// least 3:1 against what was there, in either theme.
TEST_F(SettingsPageTest, TheFocusedControlIsMarkedInBothThemes)
{
    for (const char* theme : {"Light", "Dark"}) {
        SCOPED_TRACE(theme);
        write_settings({{"theme", theme}});
        window_.reset();
        open_window();
        QDialog* page = open_page();
        ASSERT_NE(page, nullptr);
        // QApplication::focusWidget() is null unless one of the program's windows is active.
        page->activateWindow();
        pump_events(10);
        std::vector<QWidget*> seen;
        // The loop normally ends when Tab comes round to a button already seen or lands on
        // something that is not a button. The limit of 40 stops it if neither happens.
        for (int step = 0; step < 40; ++step) {
            QWidget* before_focus = QApplication::focusWidget();
            // Taken while the focus is still elsewhere, so that within the next button's area the
            // two pictures differ by its focus mark.
            const QImage before = page->grab().toImage();
            QTest::keyClick(before_focus ? before_focus : page, Qt::Key_Tab);
            pump_events(5);
            auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            if (!focused || std::find(seen.begin(), seen.end(), focused) != seen.end())
                break;
            seen.push_back(focused);
            const QImage after = page->grab().toImage();
            const QRect area(focused->mapTo(page, QPoint(0, 0)), focused->size());
            EXPECT_GE(test::greatest_change(before.copy(area), after.copy(area)), 3.0)
                << focused->objectName().toStdString();
        }
        // Without this minimum, a page where Tab reaches no button would pass, since the loop
        // would break before its first contrast check.
        EXPECT_GE(seen.size(), 8U) << "the Tab key reaches the page's buttons";
        page->close();
        pump_events(5);
    }
}
