#pragma once

#include "src/settings/settings.h"

namespace scrivlet {

// What the settings page's controls do to the settings record.

inline constexpr float min_font_size = 10.0f;
inline constexpr float max_font_size = 32.0f;

// One step up or down, kept within the font-size bounds; a fraction stays.
float stepped_font_size(float size, int step);

// The whole number a font size is shown as (a half goes to the even one).
long shown_font_size(float size);

// The settings the page turns on and off, and the font sizes it steps.
enum class SettingsToggle { Autosave, ShowHiddenFiles, CloseToTray };
enum class FontSizeSetting { Editor, Preview };

bool& toggled_flag(Settings& settings, SettingsToggle toggle);
// Inverts the toggle's flag and returns its new value.
bool flip_toggle(Settings& settings, SettingsToggle toggle);

float& font_size_of(Settings& settings, FontSizeSetting size);

} // namespace scrivlet
