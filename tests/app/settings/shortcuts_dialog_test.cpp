/*
 * Drives the shortcuts dialog with button clicks and key presses. A row's edit button starts a
 * capture, which the settings controller holds; the next key that is accepted becomes the row's
 * binding and is saved at once under "keymap" in settings.json. The tests follow a change through
 * the row's labels, the saved keymap and what the key then does in the shell, and check how a
 * capture ends: by a key, by Escape, by the edit button, by a reset or by closing the dialog. A
 * separate table covers the display text without a window.
 */
#include "tests/app/shell_fixture.h"

#include "src/app/keymap/default_shortcuts.h"
#include "src/app/settings/shortcut_keys.h"

#include "tests/support/qt_test_support.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace fs = std::filesystem;
using namespace scrivlet;
using namespace scrivlet::test;

namespace {

// keys, badge and edit_label use the widget they look up without a check, so the dialog must be
// open and the row must exist.
class ShortcutsDialogTest : public ShellTest {
protected:
    QDialog* open_dialog()
    {
        // Opening by action works whatever the keymap holds, so tests can rebind keys freely.
        shell().dispatch(Action(ActionType::OpenShortcuts));
        pump_events(10);
        return dialog(QStringLiteral("shortcuts-dialog"));
    }
    template <typename Widget>
    Widget* element(const QString& id)
    {
        QDialog* shown = dialog(QStringLiteral("shortcuts-dialog"));
        return shown ? shown->findChild<Widget*>(id) : nullptr;
    }
    void click(const QString& id)
    {
        auto* button = element<QPushButton>(id);
        ASSERT_NE(button, nullptr) << id.toStdString();
        button->click();
        pump_events(10);
    }
    // A real key press, delivered to whatever has the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
        QTest::keyClick(target, key, modifiers);
        pump_events(10);
    }
    QString keys(const char* id) { return element<QLabel>(QStringLiteral("sc-keys-") + id)->text(); }
    QString badge(const char* id) { return element<QLabel>(QStringLiteral("sc-badge-") + id)->text(); }
    QString edit_label(const char* id) { return element<QPushButton>(QStringLiteral("sc-edit-") + id)->text(); }
    // Reads the file again on each call, so the checks see what was saved and not what is in
    // memory.
    nlohmann::json keymap() { return read_json("settings.json")["keymap"]; }
};

const QString capturing_text = QStringLiteral("按下新组合键…（Esc 取消）");

} // namespace

TEST_F(ShortcutsDialogTest, AFreshProfileShowsEveryRowWithItsDefaultKeys)
{
    open_window();
    QDialog* shown = open_dialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("快捷键"));
    EXPECT_NE(element<QWidget>(QStringLiteral("shortcuts-scroll")), nullptr);
    EXPECT_EQ(element<QPushButton>(QStringLiteral("sc-reset-all"))->text(), QStringLiteral("全部恢复默认"));
    for (const auto& row : DEFAULT_SHORTCUTS) {
        // The id is passed with its length, so nothing relies on a terminating zero.
        const QString id = QString::fromUtf8(row.id.data(), static_cast<qsizetype>(row.id.size()));
        EXPECT_EQ(element<QLabel>(QStringLiteral("sc-badge-") + id)->text(), QStringLiteral("默认")) << row.id;
        EXPECT_EQ(element<QPushButton>(QStringLiteral("sc-edit-") + id)->text(), QStringLiteral("修改"));
        EXPECT_EQ(element<QPushButton>(QStringLiteral("sc-reset-") + id)->text(), QStringLiteral("重置"));
    }
    EXPECT_EQ(keys("new-file"), QStringLiteral("Ctrl+N"));
    EXPECT_EQ(keys("format"), QStringLiteral("Shift+Alt+F"));
    EXPECT_EQ(keys("open-settings"), QStringLiteral("Ctrl+,"));
    EXPECT_EQ(keys("fold-all"), QStringLiteral("Ctrl+["));
    EXPECT_EQ(keys("prev-tab"), QStringLiteral("Ctrl+Shift+Tab"));
}

TEST_F(ShortcutsDialogTest, ACapturedKeyIsBoundAndSavedAtOnce)
{
    open_window();
    open_dialog();
    click(QStringLiteral("sc-edit-new-file"));
    EXPECT_EQ(keys("new-file"), capturing_text);
    EXPECT_EQ(edit_label("new-file"), QStringLiteral("取消"));

    press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    // The whole object is compared: only the changed row is stored, and the defaults of the other
    // rows are not written out.
    EXPECT_EQ(keymap(), nlohmann::json({{"new-file", "ctrl-alt-k"}}));
    EXPECT_EQ(keys("new-file"), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(badge("new-file"), QStringLiteral("自定义"));
    EXPECT_EQ(edit_label("new-file"), QStringLiteral("修改"));
    EXPECT_FALSE(shell().settings_controller().shortcut_capture());

    // Keys that are bound already are captured, not run.
    click(QStringLiteral("sc-edit-open-settings"));
    press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(keymap()["open-settings"], "ctrl-shift-e");
    EXPECT_TRUE(shell().sidebar_visible()) << "the sidebar toggle did not run";

    // With no capture running, keys reach their bindings again.
    dialog(QStringLiteral("shortcuts-dialog"))->close();
    pump_events(10);
    press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(shell().tab_count(), 1u);
    // The new key has just opened the first tab. If Ctrl+N were still bound, this press would make
    // the count 2.
    press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(shell().tab_count(), 1u) << "a replaced key is withdrawn";
}

TEST_F(ShortcutsDialogTest, EscapeCancelsAndOtherKeysFollowTheirRules)
{
    open_window();
    open_dialog();
    click(QStringLiteral("sc-edit-save"));
    // Only a bare Escape cancels. With Shift held, as further down, it is a combination like
    // others and gets bound.
    press(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(shell().settings_controller().shortcut_capture());
    EXPECT_FALSE(config_exists("settings.json")) << "a cancelled capture writes nothing";
    ASSERT_NE(dialog(QStringLiteral("shortcuts-dialog")), nullptr) << "Escape ended the capture, not the dialog";
    EXPECT_EQ(keys("save"), QStringLiteral("Ctrl+S"));

    click(QStringLiteral("sc-edit-save"));
    // The logo key and lone modifiers are ignored; the capture goes on.
    press(Qt::Key_K, Qt::MetaModifier);
    press(Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(shell().settings_controller().shortcut_capture(), "save");
    press(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(keymap()["save"], "shift-escape");
    EXPECT_EQ(keys("save"), QStringLiteral("Shift+Esc"));

    // Key presses while no row captures change nothing.
    press(Qt::Key_F5, Qt::NoModifier);
    EXPECT_EQ(keymap(), nlohmann::json({{"save", "shift-escape"}}));
}

TEST_F(ShortcutsDialogTest, TheEditButtonMovesOrEndsTheCapture)
{
    open_window();
    open_dialog();
    click(QStringLiteral("sc-edit-save"));
    click(QStringLiteral("sc-edit-format"));
    EXPECT_EQ(shell().settings_controller().shortcut_capture(), "format");
    EXPECT_EQ(keys("save"), QStringLiteral("Ctrl+S"));
    EXPECT_EQ(edit_label("save"), QStringLiteral("修改"));
    EXPECT_EQ(keys("format"), capturing_text);
    click(QStringLiteral("sc-edit-format"));
    EXPECT_FALSE(shell().settings_controller().shortcut_capture());

    // Reopening the dialog shows no row capturing.
    click(QStringLiteral("sc-edit-format"));
    // The capture lives in the controller, which outlasts the dialog, so it would still be running
    // after the reopening if nothing cleared it.
    dialog(QStringLiteral("shortcuts-dialog"))->close();
    pump_events(10);
    open_dialog();
    EXPECT_FALSE(shell().settings_controller().shortcut_capture());
    EXPECT_EQ(keys("format"), QStringLiteral("Shift+Alt+F"));
}

TEST_F(ShortcutsDialogTest, ResetsReturnToTheDefaultKeys)
{
    // An empty string is an override of its own: it leaves save without a key, shown as a dash. A
    // row missing from the keymap has its default key instead.
    write_settings({{"keymap", {{"new-file", "ctrl-alt-n"}, {"save", ""}, {"format", "ctrl-alt-f"}}}});
    open_window();
    open_dialog();
    EXPECT_EQ(keys("save"), QStringLiteral("—"));
    EXPECT_EQ(badge("new-file"), QStringLiteral("自定义"));

    // The capture is started on a different row from the one reset next, to show that a reset ends
    // it wherever it runs.
    click(QStringLiteral("sc-edit-format"));
    click(QStringLiteral("sc-reset-new-file"));
    EXPECT_FALSE(shell().settings_controller().shortcut_capture()) << "a reset ends any capture";
    // A reset removes the row's entry instead of writing the default key into it, and leaves the
    // other overrides alone, the empty one included.
    EXPECT_EQ(keymap(), nlohmann::json({{"save", ""}, {"format", "ctrl-alt-f"}}));
    EXPECT_EQ(badge("new-file"), QStringLiteral("默认"));
    EXPECT_EQ(keys("new-file"), QStringLiteral("Ctrl+N"));
    press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(shell().tab_count(), 1u);

    click(QStringLiteral("sc-reset-all"));
    EXPECT_EQ(keymap(), nlohmann::json::object());
    EXPECT_EQ(keys("save"), QStringLiteral("Ctrl+S"));

    // Even with nothing to reset the settings are written.
    remove_config("settings.json");
    click(QStringLiteral("sc-reset-all"));
    EXPECT_TRUE(config_exists("settings.json"));
}

TEST(ShortcutDisplayText, ShowsModifiersAndKeys)
{
    // Modifiers keep the order they are written in, so shift-alt-f becomes Shift+Alt+F, and they
    // are recognised with a capital too, as in Ctrl-x. A single letter is raised to upper case,
    // some keys get a name or an arrow, and f12 passes through unchanged. Empty text gives the
    // dash of a row without a key.
    const std::pair<const char*, const char*> cases[] = {
        {"ctrl-shift-o", "Ctrl+Shift+O"},
        {"shift-alt-f", "Shift+Alt+F"},
        {"ctrl-,", "Ctrl+,"},
        {"ctrl-shift-tab", "Ctrl+Shift+Tab"},
        {"cmd-up", "Cmd+↑"},
        {"fn-down", "Fn+↓"},
        {"left", "←"},
        {"right", "→"},
        {"return", "Enter"},
        {"ctrl-space", "Ctrl+Space"},
        {"delete", "Delete"},
        {"alt-backspace", "Alt+Backspace"},
        {"f12", "f12"},
        {"Ctrl-x", "Ctrl+X"},
        {"", "—"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(shortcut_display_text(text), shown) << text;
}
