/*
 * Assembles SVG path data as a string, one command at a time. Each method appends to the same
 * buffer and returns the builder, so calls can be chained, and the curved shapes are reduced to
 * cubic curves through curve_to. A path has to begin with move_to, because the other commands
 * continue from the current point.
 */
#include "libs/mermaid/path_builder.h"

#include "libs/mermaid/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace scrivlet::mermaid {

namespace {

std::string pair(Point p)
{
    return number(p.x) + "," + number(p.y);
}

// Length of a control handle as a fraction of the radius, for a cubic curve that stands in for a
// quarter ellipse.
constexpr double kappa = 0.5522847498;

} // namespace

PathBuilder& PathBuilder::move_to(Point p)
{
    d_ += (d_.empty() ? "M" : " M") + pair(p);
    return *this;
}

PathBuilder& PathBuilder::line_to(Point p)
{
    d_ += " L" + pair(p);
    return *this;
}

PathBuilder& PathBuilder::curve_to(Point c1, Point c2, Point p)
{
    d_ += " C" + pair(c1) + " " + pair(c2) + " " + pair(p);
    return *this;
}

// Both ends must share one coordinate exactly with the center, since the tests use ==. From (10,0)
// to (0,10) around (0,0) the control points are about (10,5.52) and (5.52,10).
PathBuilder& PathBuilder::quarter_ellipse(Point from, Point to, Point center)
{
    // Control points run along the tangents at both ends.
    const Point c1{from.x + (from.x == center.x ? (to.x - center.x) * kappa : 0),
        from.y + (from.y == center.y ? (to.y - center.y) * kappa : 0)};
    const Point c2{to.x + (to.x == center.x ? (from.x - center.x) * kappa : 0),
        to.y + (to.y == center.y ? (from.y - center.y) * kappa : 0)};
    return curve_to(c1, c2, to);
}

// Draws from the current point, which must already lie at angle `from`. A sweep from 0 to pi gives
// two pieces; the minimum of one avoids dividing by zero on an empty sweep. If `to` is below
// `from`, step and handle both turn negative and the arc runs the other way.
PathBuilder& PathBuilder::arc(Point center, double radius, double from, double to)
{
    // Cubic pieces of at most a quarter turn each.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(to - from) / (std::numbers::pi / 2))));
    const double step = (to - from) / pieces;
    const double handle = 4.0 / 3.0 * std::tan(step / 4) * radius;
    const auto at = [&](double angle) {
        return Point{center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
    };
    for (int i = 0; i < pieces; ++i) {
        const double a = from + step * i;
        const double b = a + step;
        const Point p0 = at(a), p1 = at(b);
        curve_to({p0.x - handle * std::sin(a), p0.y + handle * std::cos(a)},
            {p1.x + handle * std::sin(b), p1.y - handle * std::cos(b)}, p1);
    }
    return *this;
}

PathBuilder& PathBuilder::close()
{
    d_ += " Z";
    return *this;
}

std::string polyline_path(const std::vector<Point>& points)
{
    PathBuilder path;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0)
            path.move_to(points[i]);
        else
            path.line_to(points[i]);
    }
    return path.str();
}

} // namespace scrivlet::mermaid
