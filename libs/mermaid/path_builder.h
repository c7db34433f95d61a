#pragma once

#include "libs/mermaid/scene.h"

#include <string>

namespace scrivlet::mermaid {

// Builds path data from absolute M, L, C and Z commands.
class PathBuilder {
public:
    PathBuilder& move_to(Point p);
    PathBuilder& line_to(Point p);
    PathBuilder& curve_to(Point c1, Point c2, Point p);
    // A quarter of an ellipse from the current point `from` around `center`.
    PathBuilder& quarter_ellipse(Point from, Point to, Point center);
    PathBuilder& close();
    std::string str() const { return d_; }

private:
    std::string d_;
};

std::string polyline_path(const std::vector<Point>& points);

} // namespace scrivlet::mermaid
