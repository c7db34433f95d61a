/*
 * Turns a flowchart into a scene. Nodes and subgraph titles are measured first and handed to the
 * graph layout, and an edge that ends at a subgraph's frame is tied to a node inside it. The
 * result is then drawn from back to front: frames, lines, frame titles, edge labels, nodes. Nodes
 * and subgraphs keep their index from chart to layout, but edges may be dropped on the way, so
 * their layout index is mapped back to the chart.
 */
#include "libs/mermaid/flowchart.h"

#include "libs/mermaid/edge_labels.h"
#include "libs/mermaid/path_builder.h"
#include "libs/mermaid/text_metrics.h"

#include <algorithm>

namespace scrivlet::mermaid {

namespace {

constexpr double padding_x = 15;
constexpr double padding_y = 10;
constexpr double margin = 8;

// Kept from measuring to drawing, so the text is split into lines once and the box drawn has the
// size that the layout was given.
struct NodeGeometry {
    std::vector<std::string> lines;
    double width = 0;
    double height = 0;
};

// Starts from the text plus padding and adds what the shape takes away from the text. The extra
// sizes belong to the offsets in draw_node_shape, so the two must change together.
NodeGeometry measure_node(const FlowNode& node, double font_size)
{
    NodeGeometry g;
    g.lines = label_lines(node.label);
    const auto text = text_block_size(g.lines, font_size);
    double w = text.width + 2 * padding_x;
    double h = text.height + 2 * padding_y;
    switch (node.shape) {
    case NodeShape::Rect:
    case NodeShape::Round: break;
    // Widens the box because its ends are rounded with a radius of half the height.
    case NodeShape::Stadium: w += h / 2; break;
    case NodeShape::Subroutine: w += 16; break;
    // Ten for each curved end, the ry used when drawing.
    case NodeShape::Cylinder: h += 20; break;
    case NodeShape::Circle: w = h = std::max(text.width, text.height) + 2 * padding_y; break;
    // Ten more than the plain circle, because the inner ring lies 5 inside the outer one.
    case NodeShape::DoubleCircle: w = h = std::max(text.width, text.height) + 2 * padding_y + 10; break;
    // A text block fits inside a diamond when its width and height together do not exceed the
    // diamond's side-to-side size. A text of 60 by 20 thus gives 80, plus 20 of padding, so 100
    // both ways.
    case NodeShape::Rhombus: w = h = text.width + text.height + 2 * padding_y; break;
    case NodeShape::Asymmetric:
    case NodeShape::Hexagon: w += h / 2; break;
    case NodeShape::Parallelogram:
    case NodeShape::ParallelogramAlt:
    case NodeShape::Trapezoid:
    // Each slanted side takes half the height, so both together take one height.
    case NodeShape::TrapezoidAlt: w += h; break;
    }
    g.width = w;
    g.height = h;
    return g;
}

// Shapes other than circles and diamonds, slanted ones included, are treated as their bounding box
// by the layout.
NodeOutline outline_of(NodeShape shape)
{
    switch (shape) {
    case NodeShape::Circle:
    case NodeShape::DoubleCircle: return NodeOutline::Ellipse;
    case NodeShape::Rhombus: return NodeOutline::Diamond;
    default: return NodeOutline::Box;
    }
}

Marker marker_of(EdgeEnd end)
{
    switch (end) {
    case EdgeEnd::Arrow: return Marker::Arrow;
    case EdgeEnd::Circle: return Marker::Circle;
    case EdgeEnd::Cross: return Marker::Cross;
    case EdgeEnd::None: break;
    }
    return Marker::None;
}

void add_polygon(Scene& scene, std::vector<Point> points, const Paint& paint)
{
    scene.add(PolygonShape{std::move(points), paint});
}

// Draws the shape to fill the box from measure_node. Coordinates grow to the right and downwards,
// so y is the top edge.
void draw_node_shape(Scene& scene, NodeShape shape, const Box& b, const Paint& paint)
{
    const double x = b.x, y = b.y, w = b.width, h = b.height;
    const Point c{x + w / 2, y + h / 2};
    switch (shape) {
    case NodeShape::Rect: scene.add(RectShape{b, 0, paint}); return;
    case NodeShape::Round: scene.add(RectShape{b, 5, paint}); return;
    case NodeShape::Stadium: scene.add(RectShape{b, h / 2, paint}); return;
    case NodeShape::Subroutine: {
        scene.add(RectShape{b, 0, paint});
        Paint line = paint;
        // The inner lines are strokes only; they reuse the node's paint with the fill removed.
        line.fill = "none";
        scene.add(PathShape{polyline_path({{x + 8, y}, {x + 8, y + h}}), line});
        scene.add(PathShape{polyline_path({{x + w - 8, y}, {x + w - 8, y + h}}), line});
        return;
    }
    case NodeShape::Cylinder: {
        const double ry = 10;
        const double top = y + ry, bottom = y + h - ry;
        PathBuilder body;
        // Runs down the left side, round the bottom, up the right side and back over the top, as
        // one closed and filled outline.
        body.move_to({x, top})
            .line_to({x, bottom})
            .quarter_ellipse({x, bottom}, {c.x, y + h}, {c.x, bottom})
            .quarter_ellipse({c.x, y + h}, {x + w, bottom}, {c.x, bottom})
            .line_to({x + w, top})
            .quarter_ellipse({x + w, top}, {c.x, y}, {c.x, top})
            .quarter_ellipse({c.x, y}, {x, top}, {c.x, top})
            .close();
        scene.add(PathShape{body.str(), paint});
        Paint rim = paint;
        rim.fill = "none";
        // The front half of the rim, curving downwards from the top corners. It is a separate open
        // path without fill, drawn over the body.
        PathBuilder lid;
        lid.move_to({x, top})
            .quarter_ellipse({x, top}, {c.x, top + ry}, {c.x, top})
            .quarter_ellipse({c.x, top + ry}, {x + w, top}, {c.x, top});
        scene.add(PathShape{lid.str(), rim});
        return;
    }
    case NodeShape::Circle: scene.add(EllipseShape{c, w / 2, h / 2, paint}); return;
    case NodeShape::DoubleCircle:
        scene.add(EllipseShape{c, w / 2, h / 2, paint});
        scene.add(EllipseShape{c, w / 2 - 5, h / 2 - 5, paint});
        return;
    case NodeShape::Rhombus: add_polygon(scene, {{c.x, y}, {x + w, c.y}, {c.x, y + h}, {x, c.y}}, paint); return;
    case NodeShape::Hexagon:
        // The side points reach in by a quarter of the height, together the half that measure_node
        // added.
        add_polygon(scene,
            {{x + h / 4, y}, {x + w - h / 4, y}, {x + w, c.y}, {x + w - h / 4, y + h}, {x + h / 4, y + h}, {x, c.y}},
            paint);
        return;
    case NodeShape::Asymmetric:
        // The left side is notched: its middle point lies half the height inside the box.
        add_polygon(scene, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x + h / 2, c.y}}, paint);
        return;
    case NodeShape::Parallelogram:
        add_polygon(scene, {{x + h / 2, y}, {x + w, y}, {x + w - h / 2, y + h}, {x, y + h}}, paint);
        return;
    case NodeShape::ParallelogramAlt:
        add_polygon(scene, {{x, y}, {x + w - h / 2, y}, {x + w, y + h}, {x + h / 2, y + h}}, paint);
        return;
    case NodeShape::Trapezoid:
        add_polygon(scene, {{x + h / 2, y}, {x + w - h / 2, y}, {x + w, y + h}, {x, y + h}}, paint);
        return;
    case NodeShape::TrapezoidAlt:
        add_polygon(scene, {{x, y}, {x + w, y}, {x + w - h / 2, y + h}, {x + h / 2, y + h}}, paint);
        return;
    }
}

// Climbs from the node's own subgraph through the parents, so a node in a nested subgraph counts
// as inside the outer ones too. A node outside subgraphs starts at -1 and gives false at once.
bool is_inside(const Flowchart& chart, int node, int subgraph)
{
    for (int s = chart.nodes[static_cast<std::size_t>(node)].subgraph; s >= 0; s = chart.subgraphs[s].parent) {
        if (s == subgraph)
            return true;
    }
    return false;
}

// The node inside a subgraph (or its nested subgraphs) that stands in for
// the subgraph's frame when an edge is clipped to it: for an edge leaving
// the frame the last node that no edge inside the frame leaves, for one
// entering it the first node that no edge inside enters. The frame's edge
// then runs from its bottom to the next frame's top, so frames joined by
// edges stack along the flow instead of standing side by side.
int representative_node(const Flowchart& chart, int subgraph, bool leaving)
{
    int fallback = -1;
    int chosen = -1;
    for (std::size_t i = 0; i < chart.nodes.size(); ++i) {
        const int node = static_cast<int>(i);
        if (!is_inside(chart, node, subgraph))
            continue;
        if (fallback < 0 || leaving)
            fallback = node;
        // Only edges between two different nodes inside the frame count. Self loops say nothing
        // about the flow, and edges tied to a frame have no fixed node at that end.
        const bool linked_inside = std::any_of(chart.edges.begin(), chart.edges.end(), [&](const FlowEdge& edge) {
            const int own = leaving ? edge.from : edge.to;
            const int other = leaving ? edge.to : edge.from;
            return own == node && edge.from_subgraph < 0 && edge.to_subgraph < 0 && other != node
                && is_inside(chart, other, subgraph);
        });
        // Leaving keeps overwriting and so ends with the last match, while entering keeps the
        // first. In a chain A to B to C, that gives C for leaving and A for entering.
        if (!linked_inside && (leaving || chosen < 0))
            chosen = node;
    }
    // Stays -1 when the subgraph holds no node, which the caller must check.
    return chosen >= 0 ? chosen : fallback;
}

} // namespace

tl::expected<Scene, std::string> layout_flowchart(const Flowchart& chart, const Theme& theme)
{
    const double font_size = theme.font_size;
    LayoutGraph graph;
    graph.direction = chart.direction;
    std::vector<NodeGeometry> geometry;
    for (const auto& node : chart.nodes) {
        geometry.push_back(measure_node(node, font_size));
        graph.nodes.push_back({geometry.back().width, geometry.back().height, outline_of(node.shape), node.subgraph});
    }
    std::vector<std::vector<std::string>> title_lines;
    for (const auto& sub : chart.subgraphs) {
        title_lines.push_back(label_lines(sub.title));
        const auto size = text_block_size(title_lines.back(), font_size);
        // The title's room has 8 to spare on each side and 4 above and below. Clusters are added
        // in subgraph order, because nodes and parents refer to them by that index.
        graph.clusters.push_back({sub.parent, size.width + 16, size.height + 8});
    }
    std::vector<std::vector<std::string>> edge_labels;
    // Grows in step with graph.edges and edge_labels. If the second of three chart edges is
    // dropped, it holds 0 and 2, and layout edge 1 is chart edge 2.
    std::vector<int> edge_of_layout; // layout edge -> chart edge
    for (std::size_t i = 0; i < chart.edges.size(); ++i) {
        const auto& edge = chart.edges[i];
        const int from = edge.from_subgraph >= 0 ? representative_node(chart, edge.from_subgraph, true) : edge.from;
        const int to = edge.to_subgraph >= 0 ? representative_node(chart, edge.to_subgraph, false) : edge.to;
        // An edge to or from an empty subgraph has no node to attach to and is left out before the
        // parallel lists are touched.
        if (from < 0 || to < 0)
            continue;
        LayoutGraph::Edge layout_edge;
        layout_edge.from = from;
        layout_edge.to = to;
        // A frame's margins take up a rank gap; one more keeps a visible line.
        const bool frame_edge = edge.from_subgraph >= 0 || edge.to_subgraph >= 0;
        layout_edge.min_length = edge.length + (frame_edge ? 1 : 0);
        // Tells the layout which frame the edge belongs to at each end; -1 means that the edge
        // ends at the node itself.
        layout_edge.tail_cluster = edge.from_subgraph;
        layout_edge.head_cluster = edge.to_subgraph;
        edge_labels.push_back(edge_label_lines(edge.label));
        reserve_edge_label(layout_edge, edge_labels.back(), font_size);
        graph.edges.push_back(layout_edge);
        edge_of_layout.push_back(static_cast<int>(i));
    }

    auto placement = layout_graph(graph);
    if (!placement)
        return tl::unexpected(placement.error());

    Scene scene;
    scene.width = placement->width + 2 * margin;
    scene.height = placement->height + 2 * margin;

    // Frames go in first, since their fill would otherwise cover the lines and nodes inside them.
    for (std::size_t i = 0; i < chart.subgraphs.size(); ++i)
        scene.add(RectShape{placement->cluster_boxes[i], 0, Paint{theme.cluster_fill, theme.cluster_stroke, 1, {}}});

    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
        const auto& edge = chart.edges[edge_of_layout[i]];
        // An invisible edge is left out only here, so it still influences where the layout puts
        // its nodes.
        if (edge.line == LineKind::Invisible)
            continue;
        Paint paint{
            "none", theme.line_color, edge.line == LineKind::Thick ? 3.5 : 2, edge.line == LineKind::Dotted ? "3" : ""};
        edge.style.apply_to(paint);
        // Set again after the style is applied, because a filled curve would paint the area
        // between its bends.
        paint.fill = "none";
        scene.add(PathShape{curve_path(placement->edge_curves[i]), paint, marker_of(edge.start), marker_of(edge.end)});
    }
    for (std::size_t i = 0; i < chart.subgraphs.size(); ++i) {
        const Box& box = placement->cluster_boxes[i];
        const auto size = text_block_size(title_lines[i], font_size);
        // Centers the title across the frame, 4 below its top, within the 8 of extra height given
        // to the cluster.
        draw_frame_title(
            scene, {box.x + box.width / 2, box.y + 4 + size.height / 2}, title_lines[i], theme.cluster_fill, theme);
    }
    // Labels wait until the lines are in, so that a line drawn later cannot cross an earlier
    // label.
    for (std::size_t i = 0; i < graph.edges.size(); ++i)
        draw_edge_label(scene, placement->label_centers[i], edge_labels[i], theme);

    for (std::size_t i = 0; i < chart.nodes.size(); ++i) {
        const auto& node = chart.nodes[i];
        const Point center = placement->node_centers[i];
        const Box box{
            center.x - geometry[i].width / 2, center.y - geometry[i].height / 2, geometry[i].width, geometry[i].height};
        // Theme colors come first and the node's own style is applied over them.
        Paint paint{theme.node_fill, theme.node_stroke, 1, {}};
        node.style.apply_to(paint);
        draw_node_shape(scene, node.shape, box, paint);
        TextShape text{center, geometry[i].lines};
        // The text color is separate from the shape's paint, so it is passed on only when the
        // style sets one.
        if (node.style.color)
            text.color = *node.style.color;
        scene.add(std::move(text));
        scene.node_boxes.push_back(box);
    }
    // Moves the drawing in by the margin that was added on both sides of the scene's width and
    // height.
    scene.translate(margin, margin);
    return scene;
}

} // namespace scrivlet::mermaid
