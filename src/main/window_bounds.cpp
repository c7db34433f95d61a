/*
 * Computes the window's first rectangle from the display's alone, keeping no state.
 */
#include "src/main/window_bounds.h"

#include <algorithm>

namespace scrivlet {

WindowBounds initial_window_bounds(const std::optional<WindowBounds>& display)
{
    if (!display)
        return {0, 0, default_window_width, default_window_height};
    const float width = std::min(display->width, default_window_width);
    const float height = std::min(display->height, default_window_height);
    // Half the display minus half the window: 1920 by 1080 at the origin gives x = 960 - 640 = 320
    // and y = 540 - 400 = 140.
    return {display->x + display->width * 0.5f - width * 0.5f, display->y + display->height * 0.5f - height * 0.5f,
        width, height};
}

} // namespace scrivlet
