#pragma once

#include <cstdint>
#include <optional>

namespace scrivlet {

// A colour as the UI draws it: hue in turns (0 <= h < 1), saturation,
// lightness and alpha from 0 to 1.
struct Hsla {
    float h = 0;
    float s = 0;
    float l = 0;
    float a = 1;

    friend bool operator==(const Hsla&, const Hsla&) = default;
};

// The standard RGB-to-HSL conversion of four 8-bit channels.
Hsla hsla_from_rgba(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

// How a run of text is drawn; an unset attribute leaves the default.
struct HighlightStyle {
    std::optional<Hsla> color;
    std::optional<int> font_weight;
    std::optional<bool> italic;

    friend bool operator==(const HighlightStyle&, const HighlightStyle&) = default;
};

} // namespace scrivlet
