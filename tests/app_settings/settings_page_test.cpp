/*
 * Operates the settings dialog inside a real shell window by its shortcut and buttons, and checks
 * that a change takes effect at once, without a confirming step. Results are read from
 * settings.json, from live state such as the active document's settings or the theme registry, and
 * from the text on the page. Controls are found by object name, partly built from the Chinese row
 * titles, so renaming a row breaks these lookups. A window has to be open before the page, and
 * events are pumped after a click before anything is checked.
 */
#include "tests/app/shell_fixture.h"

#include "src/app/settings/settings_edits.h"
#include "src/document/document_view.h"
#include "src/kit/theme_registry.h"
#include "src/tray/tray_state.h"

#include "tests/support/qt_test_support.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <fstream>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;

namespace {

class SettingsPageTest : public ShellTest {
protected:
    // Sends the shortcut to the focused widget, as real typing would, and to the window itself
    // when nothing has focus.
    QDialog* open_page()
    {
        // Ctrl+, is the page's default key.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
        QTest::keyClick(target, Qt::Key_Comma, Qt::ControlModifier);
        pump_events(10);
        return dialog(QStringLiteral("settings-dialog"));
    }
    // Looks the button up anew on each call, so no test holds a pointer that would dangle if the
    // page rebuilt its rows. A closed page gives null, the same as an unknown id.
    QPushButton* control(const QString& id)
    {
        QDialog* page = dialog(QStringLiteral("settings-dialog"));
        return page ? page->findChild<QPushButton*>(id) : nullptr;
    }
    void click(const QString& id)
    {
        QPushButton* button = control(id);
        // A fatal assertion leaves only this helper; the calling test carries on after it.
        ASSERT_NE(button, nullptr) << id.toStdString();
        button->click();
        pump_events(10);
    }
    // The value box of a font-size row: the label between its buttons.
    QString size_shown(const QString& row)
    {
        // Takes the first label under the minus button's parent, so the row title must not sit in
        // that same parent ahead of the value.
        QPushButton* minus = control(row + QStringLiteral("-minus"));
        for (QLabel* value : minus->parentWidget()->findChildren<QLabel*>())
            return value->text();
        return {};
    }
    // The chosen option is recognised by its look property being primary, the others by any
    // different value.
    bool selected(const QString& option) { return control(option)->property("look").toString() == "primary"; }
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
    // The caption is the typographic minus sign U+2212, while the id ends in a plain ASCII hyphen
    // and the word minus.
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
    // This flag is global to the process and may be left over from another test. Setting it to
    // true here makes the later change to false attributable to the tray toggle.
    tray::CLOSE_TO_TRAY.store(true);
    open_page();

    click(QStringLiteral("自动保存-toggle"));
    EXPECT_EQ(read_json("settings.json")["autosave"], true);
    // The open document must see the new value too, not just the file.
    EXPECT_TRUE(shell().active_document()->settings().autosave);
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
    struct Case {
        float stored;
        const char* button;
        double saved;
        const char* shown;
    };
    // A step adds or subtracts 1 and the result is then clamped to 10 through 32. From 40, minus
    // gives 39 and so 32; from 5, plus gives 6 and so 10. Fractions survive: 14.5 plus 1 is saved
    // as 15.5, though the page shows 16.
    const Case cases[] = {
        {10, "编辑器字号-minus", 10, "10"}, {32, "编辑器字号-plus", 32, "32"},   {40, "编辑器字号-minus", 32, "32"},
        {40, "编辑器字号-plus", 32, "32"},  {5, "编辑器字号-plus", 10, "10"},    {5, "编辑器字号-minus", 10, "10"},
        {14.5f, "编辑器字号-plus", 15.5, "16"}, {9, "编辑器字号-plus", 10, "10"}, {20, "编辑器字号-minus", 19, "19"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " from " + std::to_string(c.stored));
        // The previous window goes before the new settings are written, so the next one starts
        // from this case's values.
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
    // Ties go to the even number, so 14.5 shows as 14 but 15.5 as 16. Plain rounding up would show
    // 15 for the first.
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
    // Stepping the preview from 15 to 16 must leave the editor's 14 alone.
    EXPECT_EQ(size_shown(QStringLiteral("编辑器字号")), QStringLiteral("14"));
}

TEST_F(SettingsPageTest, TheEditorFontCyclesThroughItsChoices)
{
    open_window({write_file("a.md", "# a\n")});
    open_page();
    const QString id = QStringLiteral("editor-font-family");
    // Four clicks lead through the three named fonts and back to following the theme, which is
    // where the page started.
    for (const char* expected : {"Consolas", "Microsoft YaHei UI", "JetBrains Mono", "跟随主题"}) {
        click(id);
        EXPECT_EQ(control(id)->text(), QString::fromUtf8(expected));
    }
    // Following the theme is saved as null, not as the caption on the button.
    EXPECT_TRUE(read_json("settings.json")["editor_font_family"].is_null());
    click(id);
    EXPECT_EQ(read_json("settings.json")["editor_font_family"], "Consolas");
    EXPECT_EQ(shell().active_document()->settings().editor_font_family, "Consolas");

    // Any other family, also in another case or empty, is shown as written
    // and followed by the first choice.
    for (const char* stored : {"Fira Code", "consolas", ""}) {
        window_.reset();
        write_settings({{"editor_font_family", stored}});
        open_window();
        open_page();
        // An empty string differs from null here: it shows as an empty caption, not as following
        // the theme.
        EXPECT_EQ(control(id)->text(), QString::fromUtf8(stored));
        click(id);
        EXPECT_EQ(control(id)->text(), QStringLiteral("Consolas")) << stored;
    }
}

TEST_F(SettingsPageTest, ThemeOptionsApplyTheThemeAndSave)
{
    // Starting from System makes the first click a real change of option, so the old one can be
    // seen losing its mark.
    write_settings({{"theme", "System"}});
    open_window({write_file("a.md", "# a\n")});
    open_page();
    EXPECT_TRUE(selected(QStringLiteral("系统")));

    click(QStringLiteral("深色"));
    EXPECT_TRUE(selected(QStringLiteral("深色")));
    EXPECT_FALSE(selected(QStringLiteral("系统")));
    EXPECT_EQ(kit::ThemeRegistry::instance().appearance(), kit::Appearance::Dark);
    EXPECT_EQ(read_json("settings.json")["theme"], "Dark");
    EXPECT_EQ(shell().active_document()->settings().theme, ThemeMode::Dark);

    click(QStringLiteral("浅色"));
    // Going from Dark to Light shows that the registry really follows; a single check for Dark
    // could pass if the appearance had been dark beforehand.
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
    // With the page open the focus may lie inside it, so the theme shortcut has to work from there
    // as well, and the page must show the new choice without being reopened.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
    QTest::keyClick(target, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    pump_events(10);
    EXPECT_EQ(read_json("settings.json")["theme"], "Light");
    EXPECT_EQ(kit::ThemeRegistry::instance().appearance(), kit::Appearance::Light);
    EXPECT_TRUE(selected(QStringLiteral("浅色")));
}

TEST_F(SettingsPageTest, ADefaultApplicationButtonRegistersAndReports)
{
    // Both variables are redirected before the click, so the registration writes its desktop entry
    // and mimeapps.list under the test's root and leaves the user's own associations alone.
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "xdg-config").c_str(), 1);
    open_window();
    open_page();
    click(QStringLiteral("default-app-3"));
    // The notice may appear some time after the click; waiting for it ensures that registration
    // has reported before the files are read.
    EXPECT_TRUE(wait_until([&] { return notices().contains(QStringLiteral("已注册为默认打开方式")); }));
    std::ifstream list(root_ / "xdg-config" / "mimeapps.list");
    const std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    // Button 3 stands for CSV files, and its entry must come directly below the section header.
    EXPECT_NE(text.find("[Default Applications]\ntext/csv=scrivlet.desktop\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(root_ / "data" / "applications" / "scrivlet.desktop"));
    // The environment belongs to the whole process, so later tests would otherwise still point
    // into this test's folder.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
}
