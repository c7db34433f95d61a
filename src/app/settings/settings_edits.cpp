#include "src/app/settings/settings_edits.h"

#include <algorithm>
#include <cmath>

namespace scrivlet {

float stepped_font_size(float size, int step)
{
    return std::clamp(size + static_cast<float>(step), kMinFontSize, kMaxFontSize);
}

long shown_font_size(float size)
{
    // The default rounding mode rounds a half to the even neighbour.
    return std::lrint(size);
}

bool flip_toggle(Settings& settings, int toggle_index)
{
    bool& value = toggle_index == 0 ? settings.autosave
        : toggle_index == 1         ? settings.show_hidden_files
                                    : settings.close_to_tray;
    value = !value;
    return value;
}

float& font_size_of(Settings& settings, int size_index)
{
    return size_index == 0 ? settings.editor_font_size : settings.preview_font_size;
}

} // namespace scrivlet
