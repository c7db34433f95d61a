#pragma once

#include <optional>

namespace scrivlet {

struct WindowBounds {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    bool operator==(const WindowBounds&) const = default;
};

inline constexpr float default_window_width = 1280;
inline constexpr float default_window_height = 800;
inline constexpr float minimum_window_width = 800;
inline constexpr float minimum_window_height = 520;

// The main window's first bounds: the smaller of the display and the default
// size on each axis, centred on the display; the default size at the origin
// when there is no display. The minimum size plays no part here.
WindowBounds initial_window_bounds(const std::optional<WindowBounds>& display);

} // namespace scrivlet
