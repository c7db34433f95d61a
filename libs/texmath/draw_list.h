#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace scrivlet::texmath {

// Colour as 8-bit red, green, blue and alpha.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    bool operator==(const Rgba&) const = default;
};

// All lengths are in em. y grows downwards; an item's y is its baseline (for
// glyphs) or its centre line (for rules).
struct GlyphItem {
    float x = 0;
    float y = 0;
    std::uint32_t glyph = 0;
    std::uint8_t face = 0; // 0 the math font, 1 the text font for what it lacks
    float scale = 1; // of the em size
    float advance = 0; // font metrics at scale 1
    float height = 0;
    float depth = 0;
    Rgba color;
};

// A horizontal bar `thickness` high, centred on y.
struct RuleItem {
    float x = 0;
    float y = 0;
    float width = 0;
    float thickness = 0;
    Rgba color;
};

// A rectangle (boxed formulas): outlined in `color` with the writer's stroke
// width when `stroked`, filled when `fill` is set.
struct RectItem {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    Rgba color;
    bool stroked = true;
    std::optional<Rgba> fill;
};

// A stroked polyline relative to (x, y): strike-outs of cancelled terms.
struct PathItem {
    struct Point {
        float x = 0;
        float y = 0;
    };
    float x = 0;
    float y = 0;
    std::vector<Point> points; // first point is a move, the rest lines
    Rgba color;
};

using DrawItem = std::variant<GlyphItem, RuleItem, RectItem, PathItem>;

// A laid-out formula: the box (top edge at y = 0, baseline at y = height)
// and what is drawn in it.
struct DrawList {
    float width = 0;
    float height = 0;
    float depth = 0;
    std::vector<DrawItem> items;
};

} // namespace scrivlet::texmath
