#pragma once

#include "src/app/settings/settings_edits.h"
#include "src/kit/entity.h"
#include "src/settings/settings.h"

#include <cstddef>
#include <optional>
#include <string>

namespace scrivlet {

// The shell as the settings page and the shortcuts dialog see it: the live
// settings they show and the handlers behind their controls. Each handler
// applies its change at once and saves the settings; the views render again
// on render_requested.
class SettingsHost : public kit::Entity {
    Q_OBJECT

public:
    using kit::Entity::Entity;

    virtual const Settings& settings() const = 0;
    // The id of the shortcut row waiting for its new keys.
    virtual const std::optional<std::string>& shortcut_capture() const = 0;

    virtual void on_theme_option_click(ThemeMode mode) = 0;
    virtual void on_settings_toggle_click(SettingsToggle toggle) = 0;
    virtual void on_font_size_minus_click(FontSizeSetting size) = 0;
    virtual void on_font_size_plus_click(FontSizeSetting size) = 0;
    // None: the theme's own editor font.
    virtual void on_editor_font_chosen(const std::optional<std::string>& family) = 0;
    virtual void on_default_app_click(std::size_t group_index) = 0;

    virtual void on_shortcut_edit_click(const std::string& id) = 0;
    virtual void on_shortcut_reset_click(const std::string& id) = 0;
    virtual void on_shortcut_reset_all_click() = 0;
    // A key text pressed while the shortcuts dialog has the focus.
    virtual void capture_shortcut_keys(const std::string& key_text) = 0;
};

} // namespace scrivlet
