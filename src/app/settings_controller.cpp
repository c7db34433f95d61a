// The handlers behind the settings page and the shortcuts dialog, and the
// theme.
#include "src/app/settings_controller.h"

#include "src/app/keymap/default_shortcuts.h"
#include "src/app/settings/file_association.h"
#include "src/app/settings/settings_edits.h"
#include "src/app/settings/settings_page.h"
#include "src/app/settings/shortcuts_dialog.h"
#include "src/app/settings/theme_builder.h"
#include "src/document/document_view.h"
#include "src/kit/executor.h"
#include "src/kit/notification_stack.h"
#include "src/kit/theme_registry.h"
#include "src/tray/tray_state.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace scrivlet {
namespace {

// "System" follows the desktop's own palette, not the one the program
// installed, so that toggling back and forth never feeds on itself.
kit::Appearance system_appearance()
{
    const QColor window = QApplication::style()->standardPalette().color(QPalette::Window);
    // Lightness runs from 0 to 255 and the cut is the midpoint: a window colour of #202020 has
    // lightness 32 and gives Dark, #f0f0f0 has 240 and gives Light, and 128 itself counts as
    // Light.
    return window.lightness() < 128 ? kit::Appearance::Dark : kit::Appearance::Light;
}

kit::Appearance appearance_for(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::Light: return kit::Appearance::Light;
    case ThemeMode::Dark: return kit::Appearance::Dark;
    case ThemeMode::System: break;
    }
    // Reached through the break for System, and also by a value outside the three cases, so every
    // mode ends in an appearance.
    return system_appearance();
}

} // namespace

SettingsController::SettingsController(SettingsShell& shell, Settings settings)
    : shell_(shell),
      settings_(std::move(settings))
{
}

void SettingsController::notify_views()
{
    notify();
    shell_.request_render();
}

void SettingsController::apply_settings()
{
    // Built from settings_ as they stand now, so a handler has to store its change before it calls
    // here.
    const ViewLook look = view_look_of(settings_);
    for (std::size_t i = 0; i < shell_.tab_count(); ++i) {
        shell_.document_at(i)->on_theme_changed(look);
        shell_.document_at(i)->set_autosave(settings_.autosave);
    }
    // A failed write leaves the change in force for this run.
    (void)shell_.write_settings();
    notify_views();
}

void SettingsController::set_theme(ThemeMode mode)
{
    // The mode is stored first because apply_current_theme reads it back from settings_. The theme
    // is applied before the documents hear on_theme_changed, so they react with the new one
    // already in place.
    settings_.theme = mode;
    apply_current_theme();
    apply_settings();
}

void SettingsController::apply_current_theme()
{
    apply_theme(appearance_for(settings_.theme));
}

void SettingsController::toggle_theme()
{
    // Asks the registry for the appearance in force, not the stored mode, which may be System. The
    // result is an explicit mode: with System showing dark, a toggle stores Light and the desktop
    // is no longer followed.
    const bool dark = kit::ThemeRegistry::instance().appearance() == kit::Appearance::Dark;
    set_theme(dark ? ThemeMode::Light : ThemeMode::Dark);
}

void SettingsController::open_settings()
{
    if (QWidget* window = shell_.window())
        open_settings_page(window, *this);
}

void SettingsController::open_shortcuts()
{
    // A capture left from an earlier visit would let capture_shortcut_keys bind the next key text
    // to that old command.
    shortcut_capture_.reset();
    if (QWidget* window = shell_.window())
        open_shortcuts_dialog(window, *this);
}

void SettingsController::on_settings_toggle_click(SettingsToggle toggle)
{
    const bool value = flip_toggle(settings_, toggle);
    // The close hook reads the flag, so turning it off takes effect for
    // the very next close.
    if (toggle == SettingsToggle::CloseToTray)
        tray::CLOSE_TO_TRAY.store(value);
    apply_settings();
}

void SettingsController::step_font_size(FontSizeSetting setting, int step)
{
    // A reference into settings_, so the assignment below changes the live value that
    // apply_settings then hands out and saves.
    float& size = font_size_of(settings_, setting);
    size = stepped_font_size(size, step);
    apply_settings();
}

void SettingsController::on_font_size_minus_click(FontSizeSetting size)
{
    step_font_size(size, -1);
}

void SettingsController::on_font_size_plus_click(FontSizeSetting size)
{
    step_font_size(size, 1);
}

void SettingsController::on_editor_font_chosen(const std::optional<std::string>& family)
{
    // An empty optional is stored as it is and replaces a family chosen earlier.
    settings_.editor_font_family = family;
    apply_settings();
}

void SettingsController::on_default_app_click(std::size_t group_index)
{
    register_file_type_task(group_index);
}

void SettingsController::register_file_type_task(std::size_t group_index)
{
    // Each click registers on its own; the notice goes to the main window
    // and is dropped when there is none by then.
    kit::spawn_in_background(
        this, [group_index](const std::stop_token&) { return register_file_type_group(group_index); },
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

void SettingsController::on_shortcut_edit_click(const std::string& id)
{
    // One command at most is being captured. With "a" under capture, a click on "a" cancels it and
    // a click on "b" moves the capture to "b"; with none, the comparison is false and the click
    // starts one.
    if (shortcut_capture_ == id)
        shortcut_capture_.reset();
    else
        shortcut_capture_ = id;
    // Only the capture state changed, so the views are redrawn without a save.
    notify_views();
}

void SettingsController::apply_keymap_change()
{
    // The redraw comes last, inside apply_settings, when the capture has ended and the new
    // bindings are in force.
    shortcut_capture_.reset();
    apply_keymap(settings_.keymap);
    apply_settings();
}

void SettingsController::on_shortcut_reset_click(const std::string& id)
{
    // The map holds overrides only, so erasing the entry brings back the default. An id without an
    // override erases nothing.
    settings_.keymap.erase(id);
    apply_keymap_change();
}

void SettingsController::on_shortcut_reset_all_click()
{
    settings_.keymap.clear();
    apply_keymap_change();
}

void SettingsController::capture_shortcut_keys(const std::string& key_text)
{
    if (!shortcut_capture_)
        return;
    // Escape leaves the old binding alone, and for that reason cannot itself be bound here.
    if (key_text == "escape") {
        shortcut_capture_.reset();
        notify_views();
        return;
    }
    // Adds an override or replaces the one there. The id must be read before apply_keymap_change,
    // which clears the capture.
    settings_.keymap[*shortcut_capture_] = key_text;
    apply_keymap_change();
}

} // namespace scrivlet
