#pragma once

#include "src/settings/settings.h"

namespace scrivlet {

// What the settings page's controls do to the settings record.

inline constexpr float kMinFontSize = 10.0f;
inline constexpr float kMaxFontSize = 32.0f;

// One step up or down, kept within the font-size bounds; a fraction stays.
float stepped_font_size(float size, int step);

// The whole number a font size is shown as (a half goes to the even one).
long shown_font_size(float size);

// Inverts toggle `toggle_index` (0 autosave, 1 hidden files, any other the
// hide-to-tray setting) and returns its new value.
bool flip_toggle(Settings& settings, int toggle_index);

// The font size of size index 0 (the editor) or 1 (the preview).
float& font_size_of(Settings& settings, int size_index);

} // namespace scrivlet
