/*
 * Moves a finished scene by an offset and tests boxes for overlap. Scene::translate visits each
 * shape with a Translator, which shifts coordinates in place, and then shifts the recorded node
 * and label boxes by the same amount so they still match the drawing. Paths hold their coordinates
 * as text, so they are rewritten number by number.
 */
#include "libs/mermaid/scene.h"

#include <cctype>
#include <charconv>
#include <string>

namespace scrivlet::mermaid {

namespace {

void move(Point& p, double dx, double dy)
{
    p.x += dx;
    p.y += dy;
}

void move(Box& b, double dx, double dy)
{
    b.x += dx;
    b.y += dy;
}

// Path data is written by our own layout code with absolute M, L, C, Q and Z
// commands only, so every number pair is an (x, y) point.
std::string translate_path(const std::string& d, double dx, double dy)
{
    std::string out;
    out.reserve(d.size() + 8);
    // Flips after each number, so the path must hold its coordinates strictly in pairs.
    bool is_x = true;
    std::size_t i = 0;
    while (i < d.size()) {
        const char c = d[i];
        if (c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
            double value = 0;
            auto [end, ec] = std::from_chars(d.data() + i, d.data() + d.size(), value);
            // A lone "-" or "." does not parse; the path is then returned as it came, unmoved.
            if (ec != std::errc())
                return d;
            value += is_x ? dx : dy;
            is_x = !is_x;
            char buffer[32];
            // Moving "M10,20 L5,-3" by (1,2) gives "M11.00,22.00 L6.00,-1.00".
            auto [p, ec2] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
            out.append(buffer, p);
            i = static_cast<std::size_t>(end - d.data());
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

struct Translator {
    double dx;
    double dy;
    void operator()(RectShape& s) const { move(s.box, dx, dy); }
    void operator()(EllipseShape& s) const { move(s.center, dx, dy); }
    void operator()(PolygonShape& s) const
    {
        for (auto& p : s.points)
            move(p, dx, dy);
    }
    void operator()(PathShape& s) const { s.d = translate_path(s.d, dx, dy); }
    void operator()(TextShape& s) const { move(s.position, dx, dy); }
};

} // namespace

bool Box::overlaps(const Box& other) const
{
    // Strict comparisons: boxes that only share an edge do not overlap.
    return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
}

void Scene::translate(double dx, double dy)
{
    for (auto& shape : shapes)
        std::visit(Translator{dx, dy}, shape);
    for (auto& box : node_boxes)
        move(box, dx, dy);
    for (auto& box : label_boxes)
        move(box, dx, dy);
}

} // namespace scrivlet::mermaid
