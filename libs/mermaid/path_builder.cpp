#include "libs/mermaid/path_builder.h"

#include "libs/mermaid/svg_writer.h"

namespace scrivlet::mermaid {

namespace {

std::string pair(Point p)
{
    return number(p.x) + "," + number(p.y);
}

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

PathBuilder& PathBuilder::quarter_ellipse(Point from, Point to, Point center)
{
    // Control points run along the tangents at both ends.
    const Point c1{from.x + (from.x == center.x ? (to.x - center.x) * kappa : 0),
                   from.y + (from.y == center.y ? (to.y - center.y) * kappa : 0)};
    const Point c2{to.x + (to.x == center.x ? (from.x - center.x) * kappa : 0),
                   to.y + (to.y == center.y ? (from.y - center.y) * kappa : 0)};
    return curve_to(c1, c2, to);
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
