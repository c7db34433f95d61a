#pragma once

#include <string>
#include <variant>
#include <vector>

namespace scrivlet::mermaid {

struct Point {
    double x = 0;
    double y = 0;
};

struct Box {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool overlaps(const Box& other) const;
};

struct Paint {
    std::string fill = "none";
    std::string stroke = "none";
    double stroke_width = 1;
    std::string dash; // stroke-dasharray, empty for solid
};

struct RectShape {
    Box box;
    double corner_radius = 0;
    Paint paint;
};

struct EllipseShape {
    Point center;
    double rx = 0;
    double ry = 0;
    Paint paint;
};

struct PolygonShape {
    std::vector<Point> points;
    Paint paint;
};

// Marker names understood by the SVG writer.
enum class Marker {
    None,
    Arrow,
    ArrowOpen, // thin open arrowhead (asynchronous messages)
    Circle,
    Cross,
    Triangle, // hollow triangle: inheritance and realisation
    DiamondFilled, // composition
    DiamondOpen, // aggregation
    ErOnlyOne,
    ErZeroOrOne,
    ErOneOrMore,
    ErZeroOrMore,
};

struct PathShape {
    std::string d; // SVG path data: absolute M, L, C, Q and Z commands only
    Paint paint;
    Marker start = Marker::None;
    Marker end = Marker::None;
};

enum class Anchor { Start, Middle, End };

// A block of lines whose vertical centre is at `position.y`.
struct TextShape {
    Point position;
    std::vector<std::string> lines;
    Anchor anchor = Anchor::Middle;
    double font_size = 0; // 0: the theme's size
    std::string color; // empty: the theme's text colour
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

using Shape = std::variant<RectShape, EllipseShape, PolygonShape, PathShape, TextShape>;

// A laid-out diagram: shapes in drawing order on a canvas of the given size.
// `node_boxes` and `label_boxes` record where nodes and edge labels were
// placed, so placement can be checked without reading the SVG back.
struct Scene {
    double width = 0;
    double height = 0;
    std::vector<Shape> shapes;
    std::vector<Box> node_boxes;
    std::vector<Box> label_boxes;

    void add(Shape shape) { shapes.push_back(std::move(shape)); }
    // Moves every shape and box by (dx, dy).
    void translate(double dx, double dy);
};

} // namespace scrivlet::mermaid
