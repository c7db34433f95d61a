/*
 * Converts 8-bit RGBA to the UI's float colour, scaling each channel by 255 first.
 */
#include "src/markup/highlight/highlight_style.h"

#include <algorithm>
#include <cmath>

namespace scrivlet {

Hsla hsla_from_rgba(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    const float r = red / 255.0f;
    const float g = green / 255.0f;
    const float b = blue / 255.0f;
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float delta = max - min;
    Hsla out;
    out.a = alpha / 255.0f;
    out.l = (max + min) / 2;
    // A grey has no hue, and stopping here keeps a zero delta out of the divisions below.
    if (delta == 0)
        return out;
    if (out.l > 0 && out.l < 1)
        out.s = delta / (1 - std::abs(2 * out.l - 1));
    float hue = 0;
    // The 6 lifts a negative hue into the turn: red 255, green 0, blue 51 gives -0.2 + 6 = 5.8,
    // then 5.8 / 6 = 0.967.
    if (max == r)
        hue = (g - b) / delta + (g < b ? 6 : 0);
    else if (max == g)
        hue = (b - r) / delta + 2;
    else
        hue = (r - g) / delta + 4;
    out.h = hue / 6;
    if (out.h >= 1)
        out.h -= 1;
    return out;
}

} // namespace scrivlet
