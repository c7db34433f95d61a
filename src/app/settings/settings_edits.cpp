/*
 * Holds the arithmetic and field lookup behind the settings controls: font sizes are stepped and
 * rounded, and an enum value is turned into a reference to its Settings field.
 */
#include "src/app/settings/settings_edits.h"

#include <algorithm>
#include <cmath>

namespace scrivlet {

float stepped_font_size(float size, int step)
{
    // The bounds apply after the addition: 31.5 stepped by 1 gives 32, and a step back then gives
    // 31, not 31.5.
    return std::clamp(size + static_cast<float>(step), min_font_size, max_font_size);
}

long shown_font_size(float size)
{
    // The default rounding mode rounds a half to the even neighbour.
    return std::lrint(size);
}

bool& toggled_flag(Settings& settings, SettingsToggle toggle)
{
    switch (toggle) {
    case SettingsToggle::Autosave: return settings.autosave;
    case SettingsToggle::ShowHiddenFiles: return settings.show_hidden_files;
    case SettingsToggle::CloseToTray: return settings.close_to_tray;
    }
    return settings.autosave;
}

bool flip_toggle(Settings& settings, SettingsToggle toggle)
{
    bool& value = toggled_flag(settings, toggle);
    value = !value;
    return value;
}

float& font_size_of(Settings& settings, FontSizeSetting size)
{
    return size == FontSizeSetting::Editor ? settings.editor_font_size : settings.preview_font_size;
}

} // namespace scrivlet
