// The shell's handlers behind the settings page and the shortcuts dialog.
#include "src/app/app_shell.h"

#include "src/app/keymap/default_shortcuts.h"
#include "src/app/settings/file_association.h"
#include "src/app/settings/settings_edits.h"
#include "src/app/settings/settings_page.h"
#include "src/app/settings/shortcuts_dialog.h"
#include "src/app/shell_tab.h"
#include "src/document/document_view.h"
#include "src/kit/executor.h"
#include "src/kit/notification_stack.h"
#include "src/tray/tray_state.h"

namespace scrivlet {

// Shared last step of the handlers here that change settings_: they edit it first, since the open
// documents are handed the object as it stands before it is written.
void AppShell::apply_settings()
{
    for (const auto& tab : tabs_)
        tab->view->on_theme_changed(settings_);
    // A failed write leaves the change in force for this run.
    (void)settings_.save();
    notify();
}

void AppShell::set_theme(ThemeMode mode)
{
    settings_.theme = mode;
    // The theme is switched before the documents get on_theme_changed() from apply_settings(), so
    // they react with the new one already applied.
    apply_current_theme();
    apply_settings();
}

void AppShell::open_settings()
{
    if (window_)
        open_settings_page(window_, *this);
}

void AppShell::open_shortcuts()
{
    // Drops a capture left over from an earlier visit, so the next key press is not bound to the
    // action chosen then.
    shortcut_capture_.reset();
    if (window_)
        open_shortcuts_dialog(window_, *this);
}

void AppShell::on_settings_toggle_click(int toggle_index)
{
    const bool value = flip_toggle(settings_, toggle_index);
    // The close hook reads the flag, so turning it off takes effect for
    // the very next close.
    if (toggle_index != 0 && toggle_index != 1)
        tray::CLOSE_TO_TRAY.store(value);
    apply_settings();
}

void AppShell::step_font_size(int size_index, int step)
{
    // A reference into settings_: the assignment below changes the stored size in place, which a
    // copy would lose.
    float& size = font_size_of(settings_, size_index);
    size = stepped_font_size(size, step);
    apply_settings();
}

void AppShell::on_font_size_minus_click(int size_index)
{
    step_font_size(size_index, -1);
}

void AppShell::on_font_size_plus_click(int size_index)
{
    step_font_size(size_index, 1);
}

void AppShell::on_editor_font_click()
{
    settings_.editor_font_family = next_editor_font(settings_.editor_font_family);
    apply_settings();
}

void AppShell::on_default_app_click(std::size_t group_index)
{
    register_file_type_task(group_index);
}

// The background part captures only the group index, by value, and so touches no state of the
// shell while it runs.
void AppShell::register_file_type_task(std::size_t group_index)
{
    // Each click registers on its own; the notice goes to the main window
    // and is dropped when there is none by then.
    kit::spawn_in_background(
        this, [group_index](const kit::CancelToken&) { return register_file_type_group(group_index); },
        [](const tl::expected<void, std::string>& registered) {
            QWidget* window = kit::first_window();
            if (!window)
                return;
            if (registered)
                kit::notify_user(window, kit::NotificationKind::Success, QStringLiteral("已注册为默认打开方式"));
            else
                kit::notify_user(window, kit::NotificationKind::Error, QString::fromStdString(registered.error()));
        });
}

void AppShell::on_shortcut_edit_click(const std::string& id)
{
    // An empty capture equals no id, so a first click starts capturing; a second click on the same
    // id cancels, and a click on another id moves the capture there.
    if (shortcut_capture_ == id)
        shortcut_capture_.reset();
    else
        shortcut_capture_ = id;
    notify();
}

// Callers edit settings_.keymap first. The capture is cleared before apply_settings() notifies, so
// no row is still waiting for keys at that point.
void AppShell::apply_keymap_change()
{
    shortcut_capture_.reset();
    apply_keymap(settings_.keymap);
    apply_settings();
}

void AppShell::on_shortcut_reset_click(const std::string& id)
{
    // An id without an entry erases nothing, yet the keymap is still applied and saved again.
    settings_.keymap.erase(id);
    apply_keymap_change();
}

void AppShell::on_shortcut_reset_all_click()
{
    settings_.keymap.clear();
    apply_keymap_change();
}

void AppShell::capture_shortcut_keys(const std::string& key_text)
{
    if (!shortcut_capture_)
        return;
    // Escape ends the capture and leaves the keymap as it was, so it cannot be assigned through
    // here.
    if (key_text == "escape") {
        shortcut_capture_.reset();
        notify();
        return;
    }
    // The captured id must be read before apply_keymap_change(), which resets it.
    settings_.keymap[*shortcut_capture_] = key_text;
    apply_keymap_change();
}

} // namespace scrivlet
