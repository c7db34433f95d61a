#include "src/main/window_bounds.h"

#include <algorithm>

namespace scrivlet {

WindowBounds initial_window_bounds(const std::optional<WindowBounds>& display)
{
    if (!display)
        return {0, 0, kDefaultWindowWidth, kDefaultWindowHeight};
    const float width = std::min(display->width, kDefaultWindowWidth);
    const float height = std::min(display->height, kDefaultWindowHeight);
    return {display->x + display->width * 0.5f - width * 0.5f, display->y + display->height * 0.5f - height * 0.5f,
        width, height};
}

} // namespace scrivlet
