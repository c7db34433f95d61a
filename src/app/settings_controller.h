#pragma once

#include "src/app/settings/settings_host.h"
#include "src/settings/settings.h"

#include <tl/expected.hpp>

#include <cstddef>
#include <optional>
#include <string>

class QWidget;

namespace scrivlet {

class DocumentView;

// The shell as the settings commands see it: the window for their dialogs,
// the open documents that take each change, a redraw and the write.
class SettingsShell {
public:
    virtual ~SettingsShell() = default;

    virtual QWidget* window() const = 0;
    virtual std::size_t tab_count() const = 0;
    virtual DocumentView* document_at(std::size_t index) const = 0;
    virtual void request_render() = 0;
    // Writes the settings alone, now.
    virtual tl::expected<void, WriteError> write_settings() = 0;
};

// The live settings and their commands: the handlers behind the settings
// page and the shortcuts dialog, the theme and the key bindings. Each change
// goes to every open document and is saved, and redraws both the window and
// the open settings views.
class SettingsController : public SettingsHost {
    Q_OBJECT

public:
    SettingsController(SettingsShell& shell, Settings settings);

    const Settings& settings() const override { return settings_; }
    // The settings the shell changes in place (the side bar, the recent
    // files, the view modes); the next session write saves them.
    Settings& live() { return settings_; }
    const std::optional<std::string>& shortcut_capture() const override { return shortcut_capture_; }

    // Hands the live settings to every open document, saves them, redraws.
    void apply_settings();
    void set_theme(ThemeMode mode);
    void toggle_theme();
    // Applies the theme the settings name, without saving.
    void apply_current_theme();
    void open_settings();
    void open_shortcuts();

    void on_theme_option_click(ThemeMode mode) override { set_theme(mode); }
    void on_settings_toggle_click(SettingsToggle toggle) override;
    void on_font_size_minus_click(FontSizeSetting size) override;
    void on_font_size_plus_click(FontSizeSetting size) override;
    void on_editor_font_chosen(const std::optional<std::string>& family) override;
    void on_default_app_click(std::size_t group_index) override;
    void on_shortcut_edit_click(const std::string& id) override;
    void on_shortcut_reset_click(const std::string& id) override;
    void on_shortcut_reset_all_click() override;
    void capture_shortcut_keys(const std::string& key_text) override;

private:
    void step_font_size(FontSizeSetting size, int step);
    void register_file_type_task(std::size_t group_index);
    // Ends any capture, binds the keymap with its overrides again and
    // applies the settings.
    void apply_keymap_change();
    void notify_views();

    SettingsShell& shell_;
    Settings settings_;
    std::optional<std::string> shortcut_capture_;
};

} // namespace scrivlet
