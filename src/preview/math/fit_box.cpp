/*
 * Measures the rectangle that a formula's draw items cover and enlarges the formula's box to hold
 * it. Coordinates are in em with y growing downwards from the box's top, so the box reaches from 0
 * to height + depth. Items are moved only when something lies above the top or, in a narrow box,
 * left of the edge.
 */
#include "src/preview/math/fit_box.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace scrivlet::preview {
namespace {

constexpr float tolerance = 0.001F;
constexpr float narrow_box = 0.01F;
constexpr float path_point_limit = 50.0F;

struct Extent {
    // The sides start inverted, so the first point sets all four, and `empty` stays true until one
    // is included.
    float left = std::numeric_limits<float>::infinity();
    float right = -std::numeric_limits<float>::infinity();
    float top = std::numeric_limits<float>::infinity();
    float bottom = -std::numeric_limits<float>::infinity();

    void include(float x, float y)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }

    bool empty() const { return left > right; }
};

void measure(const texmath::GlyphItem& g, Extent& e)
{
    // A glyph's y is its baseline: the height goes up from it and the depth down.
    e.include(g.x, g.y - g.height * g.scale);
    e.include(g.x + g.advance * g.scale, g.y + g.depth * g.scale);
}

void measure(const texmath::RuleItem& r, Extent& e)
{
    // A rule's y is its middle line, unlike a rectangle's, which is its top.
    e.include(r.x, r.y - r.thickness / 2);
    e.include(r.x + r.width, r.y + r.thickness / 2);
}

void measure(const texmath::RectItem& r, Extent& e)
{
    e.include(r.x, r.y);
    e.include(r.x + r.width, r.y + r.height);
}

// Stray control points far outside any formula are ignored.
void measure(const texmath::PathItem& p, Extent& e)
{
    for (const auto& point : p.points) {
        if (std::abs(point.x) > path_point_limit || std::abs(point.y) > path_point_limit)
            continue;
        e.include(p.x + point.x, p.y + point.y);
    }
}

void move_all(texmath::DrawList& list, float dx, float dy)
{
    for (texmath::DrawItem& item : list.items)
        std::visit(
            [dx, dy](auto& i) {
                i.x += dx;
                i.y += dy;
            },
            item);
}

} // namespace

void fit_box_to_drawing(texmath::DrawList& list)
{
    if (list.items.empty())
        return;
    Extent e;
    for (const texmath::DrawItem& item : list.items)
        std::visit([&e](const auto& i) { measure(i, e); }, item);
    if (e.empty())
        return;

    if (e.top < -tolerance) {
        const float shift = -e.top;
        move_all(list, 0, shift);
        list.height += shift;
        // `e` still holds the positions from before the move, so the drawing's full height is
        // compared, not e.bottom. With height 0.7, depth 0.2, top -0.1 and bottom 1.0, the height
        // becomes 0.8 and the depth 1.1 - 0.8 = 0.3.
        const float content_height = e.bottom - e.top;
        if (content_height > list.height + list.depth + tolerance)
            list.depth = content_height - list.height;
    } else if (e.bottom > list.height + list.depth + tolerance) {
        list.depth = e.bottom - list.height;
    }

    if (list.width >= narrow_box)
        return;
    // Tracked apart from `e`, which move_all does not update. For width 0, left -0.5 and right
    // 0.3, the shift makes the width 0.5 and `right` 0.8, which then becomes the width.
    float right = e.right;
    if (e.left < -tolerance) {
        const float shift = -e.left;
        move_all(list, shift, 0);
        list.width += shift;
        right += shift;
    }
    if (right > list.width + tolerance)
        list.width = right;
}

} // namespace scrivlet::preview
