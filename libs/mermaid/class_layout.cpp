/*
 * Measures each class as a box of three stacked compartments, has layout_graph place the boxes and
 * route the relations, then adds the shapes to a Scene. Classes, sizes, graph nodes and placed
 * centres share one index, as do relations, curves and label centres, so these lists must stay in
 * step. Measuring and drawing take their text from the same helpers, so that what is drawn fits
 * the space reserved for it. A layout error is returned unchanged.
 */
#include "libs/mermaid/class_diagram.h"

#include "libs/mermaid/edge_labels.h"
#include "libs/mermaid/path_builder.h"
#include "libs/mermaid/text_metrics.h"

#include <algorithm>
#include <cmath>

namespace scrivlet::mermaid {

namespace {

constexpr double margin = 8;
constexpr double padding = 10;

// Each compartment height already includes its padding, and the width includes the padding of both
// sides.
struct ClassBoxSize {
    double width = 0;
    double header = 0;
    double attributes = 0;
    double methods = 0;
    double height() const { return header + attributes + methods; }
};

// The annotations come first and the label last; the drawing code counts on line `a` being
// annotation `a`.
std::vector<std::string> header_lines(const ClassNode& node)
{
    std::vector<std::string> lines;
    for (const auto& annotation : node.annotations)
        lines.push_back("«" + annotation + "»");
    lines.push_back(node.label);
    return lines;
}

struct MemberLine {
    std::string text;
    bool is_static = false;
    bool is_abstract = false;
};

// A "$" (static: underlined) or a "*" (abstract: italic) right after a
// method's parentheses or at the member's end marks the member; the mark is
// not shown.
MemberLine member_line(const std::string& member)
{
    MemberLine line{member};
    // The last parenthesis counts, so "area()* int" has its mark at index 6 and becomes an
    // abstract "area() int".
    const std::size_t close = member.rfind(')');
    const std::size_t after_parentheses = close == std::string::npos ? std::string::npos : close + 1;
    const std::size_t last = member.empty() ? std::string::npos : member.size() - 1;
    // The place after the parentheses is tried first, and at most one mark is taken. "count$" has
    // no parentheses, so its last character makes it a static "count".
    for (const std::size_t mark : {after_parentheses, last}) {
        // npos is larger than any size, so this also skips a member without parentheses and an
        // empty one.
        if (mark >= member.size() || (member[mark] != '$' && member[mark] != '*'))
            continue;
        (member[mark] == '$' ? line.is_static : line.is_abstract) = true;
        line.text.erase(mark, 1);
        break;
    }
    return line;
}

// Measures the text as shown, so a mark does not widen the box.
std::vector<std::string> member_texts(const std::vector<std::string>& members)
{
    std::vector<std::string> texts;
    for (const auto& member : members)
        texts.push_back(member_line(member).text);
    return texts;
}

// One text per member, so each can carry its own decoration.
void add_members(Scene& scene, const std::vector<std::string>& members, double left, double centre, double font)
{
    const double step = line_height(font);
    // Centres the block of lines on `centre`: three members with a step of 20 around 100 go to 80,
    // 100 and 120.
    double y = centre - static_cast<double>(members.size()) * step / 2 + step / 2;
    for (const auto& member : members) {
        const MemberLine line = member_line(member);
        TextShape text{{left, y}, {line.text}, Anchor::Start};
        text.underline = line.is_static;
        text.italic = line.is_abstract;
        scene.add(std::move(text));
        y += step;
    }
}

ClassBoxSize measure(const ClassNode& node, double font)
{
    ClassBoxSize size;
    const auto header = text_block_size(header_lines(node), font);
    const auto attributes = text_block_size(member_texts(node.attributes), font);
    const auto methods = text_block_size(member_texts(node.methods), font);
    // Text narrower than 60 still gets 60, so no box is narrower than 80.
    size.width = std::max({header.width, attributes.width, methods.width, 60.0}) + 2 * padding;
    size.header = header.height + padding;
    // An empty compartment keeps its padding and so stays visible as a strip 10 high.
    size.attributes = (node.attributes.empty() ? 0 : attributes.height) + padding;
    size.methods = (node.methods.empty() ? 0 : methods.height) + padding;
    return size;
}

Marker marker_of(RelationEnd end)
{
    switch (end) {
    case RelationEnd::Inheritance: return Marker::Triangle;
    case RelationEnd::Composition: return Marker::DiamondFilled;
    case RelationEnd::Aggregation: return Marker::DiamondOpen;
    case RelationEnd::Arrow: return Marker::Arrow;
    case RelationEnd::None: break;
    }
    return Marker::None;
}

// Where a multiplicity text goes: `along` pixels from the edge's end down
// the line and `aside` pixels to its side.
Point beside_end(const std::vector<Point>& curve, bool at_start, double along, double aside)
{
    // The curve needs at least one point. With exactly one, `next` is the same point and the
    // length below is zero.
    const Point end = at_start ? curve.front() : curve.back();
    const Point next =
        at_start ? curve[std::min<std::size_t>(1, curve.size() - 1)] : curve[curve.size() >= 2 ? curve.size() - 2 : 0];
    double dx = next.x - end.x, dy = next.y - end.y;
    const double length = std::hypot(dx, dy);
    // Too short to give a direction, so straight down is used instead of dividing by almost zero.
    if (length < 1e-6) {
        dx = 0;
        dy = 1;
    } else {
        dx /= length;
        dy /= length;
    }
    // The side direction is the line's direction turned by a right angle. From (0, 0) towards (0,
    // 50), 20 along and 10 aside gives (-10, 20).
    return Point{end.x + dx * along - dy * aside, end.y + dy * along + dx * aside};
}

} // namespace

tl::expected<Scene, std::string> layout_class_diagram(const ClassDiagram& diagram, const Theme& theme)
{
    const double font = theme.font_size;
    LayoutGraph graph;
    graph.direction = diagram.direction;
    graph.rank_spacing = 60;
    std::vector<ClassBoxSize> sizes;
    for (const auto& node : diagram.classes) {
        sizes.push_back(measure(node, font));
        graph.nodes.push_back({sizes.back().width, sizes.back().height(), NodeOutline::Box, -1});
    }
    for (const auto& relation : diagram.relations) {
        LayoutGraph::Edge edge;
        edge.from = relation.from;
        edge.to = relation.to;
        // Has to come before layout_graph, which gives back the centre where the label is drawn
        // later.
        reserve_edge_label(edge, edge_label_lines(relation.label), font);
        graph.edges.push_back(edge);
    }
    auto placement = layout_graph(graph);
    if (!placement)
        return tl::unexpected(placement.error());

    Scene scene;
    // The extra 40 is 20 on each side, matched by the shift at the end: a placement 200 wide gives
    // a scene of 256 with 28 free left and right.
    scene.width = placement->width + 2 * margin + 40;
    scene.height = placement->height + 2 * margin;
    const double small = font * 0.85;
    for (std::size_t i = 0; i < diagram.relations.size(); ++i) {
        const auto& relation = diagram.relations[i];
        const auto& curve = placement->edge_curves[i];
        scene.add(PathShape{curve_path(curve), Paint{"none", theme.line_color, 1.5, relation.dashed ? "4,3" : ""},
            marker_of(relation.from_end), marker_of(relation.to_end)});
        for (const bool at_start : {true, false}) {
            const auto& text = at_start ? relation.from_cardinality : relation.to_cardinality;
            if (text.empty())
                continue;
            // The text is centred on its point, so half its width is added to keep it 10 clear of
            // the end on a horizontal line. A text 30 wide is centred at 25 and covers 10 to 40.
            const double along = text_width(text, small) / 2 + 10;
            scene.add(TextShape{beside_end(curve, at_start, along, small), {text}, Anchor::Middle, small});
        }
        draw_edge_label(scene, placement->label_centers[i], edge_label_lines(relation.label), theme);
    }
    for (std::size_t i = 0; i < diagram.classes.size(); ++i) {
        const auto& node = diagram.classes[i];
        const auto& size = sizes[i];
        const Point center = placement->node_centers[i];
        const Box box{center.x - size.width / 2, center.y - size.height() / 2, size.width, size.height()};
        const Paint border{"none", theme.node_stroke, 1, {}};
        // Fill and border are separate shapes, so that the header's fill can go between them.
        scene.add(RectShape{box, 0, Paint{theme.node_fill, "none", 1, {}}});
        scene.add(RectShape{Box{box.x, box.y, box.width, size.header}, 0, Paint{theme.header_fill, "none", 1, {}}});
        scene.add(RectShape{box, 0, border});
        // The compartments stack from the top: with the box at 100, a header of 50 and attributes
        // of 30, the dividing lines are at 150 and 180.
        const double attributes_top = box.y + size.header;
        const double methods_top = attributes_top + size.attributes;
        scene.add(PathShape{polyline_path({{box.x, attributes_top}, {box.right(), attributes_top}}), border});
        scene.add(PathShape{polyline_path({{box.x, methods_top}, {box.right(), methods_top}}), border});
        const auto header = header_lines(node);
        for (std::size_t a = 0; a < node.annotations.size(); ++a) {
            // The added 0.5 aims at the middle of line `a`: with a line height of 20, the
            // annotations sit 15 and 35 below the box's top.
            scene.add(TextShape{{center.x, box.y + padding / 2 + line_height(font) * (static_cast<double>(a) + 0.5)},
                {header[a]}, Anchor::Middle, small, {}, false, true});
        }
        // Placed from the header's bottom edge, so the label takes the last line however many
        // annotations stand above it.
        scene.add(TextShape{{center.x, box.y + size.header - padding / 2 - line_height(font) / 2}, {node.label},
            Anchor::Middle, 0, {}, true});
        // The member block is centred in its compartment, which leaves half the padding above and
        // half below.
        add_members(scene, node.attributes, box.x + padding, attributes_top + size.attributes / 2, font);
        add_members(scene, node.methods, box.x + padding, methods_top + size.methods / 2, font);
        // Added in class order, so a box has the same index as its class.
        scene.node_boxes.push_back(box);
    }
    // Comes after the last shape is added, because the shapes above are placed in the layout's own
    // coordinates, without the margin.
    scene.translate(margin + 20, margin);
    return scene;
}

} // namespace scrivlet::mermaid
