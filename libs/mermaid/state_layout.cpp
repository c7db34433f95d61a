/*
 * Sizes the states, lets layout_graph place them and draws the result into a Scene. A composite
 * state with members becomes a cluster with a frame, and every other state becomes a node. Lookup
 * arrays translate between state indices and cluster or node indices, with -1 for "not one of
 * these". Further arrays run parallel to the nodes and edges of the graph, so an entry must be
 * added to all of them or to none. Frames are drawn first, then edges, frame titles, edge labels
 * and nodes.
 */
#include "libs/mermaid/state_diagram.h"

#include "libs/mermaid/edge_labels.h"
#include "libs/mermaid/path_builder.h"
#include "libs/mermaid/text_metrics.h"

#include <algorithm>

namespace scrivlet::mermaid {

namespace {

// Blank border around the whole picture, whereas padding lies between a state's text and its box.
constexpr double margin = 8;
constexpr double padding = 10;

std::vector<std::string> state_lines(const StateNode& state)
{
    auto lines = label_lines(state.label);
    for (const auto& description : state.descriptions) {
        const auto more = label_lines(description);
        lines.insert(lines.end(), more.begin(), more.end());
    }
    return lines;
}

struct StateSize {
    double width = 0;
    double height = 0;
};

// Text of 60 by 20 without descriptions gives a box of 80 by 36; text 20 wide would give 40 and is
// raised to the minimum of 50.
StateSize measure(const StateNode& state, double font, bool horizontal)
{
    switch (state.kind) {
    case StateKind::Start:
    case StateKind::End: return {16, 16};
    case StateKind::Choice: return {28, 28};
    case StateKind::Fork:
    // The bar lies across the flow: tall and thin when ranks run sideways, wide and flat
    // otherwise.
    case StateKind::Join: return horizontal ? StateSize{8, 70} : StateSize{70, 8};
    case StateKind::Normal:
    case StateKind::Note: break;
    }
    const auto text = text_block_size(state_lines(state), font);
    // Matches the 8 added to the title height when the box is drawn; the two belong together.
    const double extra = state.descriptions.empty() ? 0 : 8;
    return {std::max(text.width + 2 * padding, 50.0), text.height + 2 * padding - 4 + extra};
}

// Must agree with the shapes drawn below: start and end are circles, a choice is a diamond, and
// the rest are rectangles.
NodeOutline outline_of(StateKind kind)
{
    switch (kind) {
    case StateKind::Start:
    case StateKind::End: return NodeOutline::Ellipse;
    case StateKind::Choice: return NodeOutline::Diamond;
    default: return NodeOutline::Box;
    }
}

// Looks at direct children only.
bool has_members(const StateDiagram& diagram, int composite)
{
    return std::any_of(
        diagram.states.begin(), diagram.states.end(), [&](const StateNode& s) { return s.parent == composite; });
}

} // namespace

tl::expected<Scene, std::string> layout_state_diagram(const StateDiagram& diagram, const Theme& theme)
{
    const double font = theme.font_size;
    const bool horizontal =
        diagram.direction == RankDirection::LeftRight || diagram.direction == RankDirection::RightLeft;
    const auto n = diagram.states.size();
    std::vector<int> cluster_of_state(n, -1);
    std::vector<int> state_of_cluster;
    LayoutGraph graph;
    graph.direction = diagram.direction;
    for (std::size_t i = 0; i < n; ++i) {
        // A composite without members gets no cluster and goes on as an ordinary node.
        if (!diagram.states[i].composite || !has_members(diagram, static_cast<int>(i)))
            continue;
        // The index is the position the state is about to take in state_of_cluster. graph.clusters
        // is filled in that same order, so one index serves both.
        cluster_of_state[i] = static_cast<int>(state_of_cluster.size());
        state_of_cluster.push_back(static_cast<int>(i));
    }
    // Parents are declared before their members, so a parent's cluster index
    // is always lower than its children's.
    for (const int state : state_of_cluster) {
        const auto size = text_block_size(label_lines(diagram.states[state].label), font);
        const int parent = diagram.states[state].parent;
        graph.clusters.push_back({parent >= 0 ? cluster_of_state[parent] : -1, size.width + 16, size.height + 6});
    }
    std::vector<int> node_of_state(n, -1);
    std::vector<int> state_of_node;
    std::vector<StateSize> sizes;
    for (std::size_t i = 0; i < n; ++i) {
        if (cluster_of_state[i] >= 0)
            continue;
        const auto& state = diagram.states[i];
        // Node k of the graph is state_of_node[k] and has sizes[k]; the drawing loop relies on
        // this match.
        node_of_state[i] = static_cast<int>(state_of_node.size());
        state_of_node.push_back(static_cast<int>(i));
        sizes.push_back(measure(state, font, horizontal));
        graph.nodes.push_back({sizes.back().width, sizes.back().height, outline_of(state.kind),
            state.parent >= 0 ? cluster_of_state[state.parent] : -1});
    }
    // A transition to a composite state meets its frame; the layout needs a
    // node inside the frame to aim at.
    const auto endpoint = [&](int state, int& cluster) {
        // Stays -1 for a plain state, which is its own endpoint.
        cluster = cluster_of_state[state];
        if (cluster < 0)
            return node_of_state[state];
        // Picks the first state, in diagram order, that is a node and has the composite among its
        // ancestors. If S holds only T and T holds only U, a transition to S aims at U, because T
        // is itself a cluster. The walk ends only if parent links form no cycle.
        for (std::size_t i = 0; i < n; ++i) {
            for (int p = diagram.states[i].parent; p >= 0; p = diagram.states[p].parent) {
                if (p == state && node_of_state[i] >= 0)
                    return node_of_state[i];
            }
        }
        return -1;
    };
    std::vector<const StateTransition*> drawn;
    std::vector<std::vector<std::string>> labels;
    for (const auto& transition : diagram.transitions) {
        LayoutGraph::Edge edge;
        edge.from = endpoint(transition.from, edge.tail_cluster);
        edge.to = endpoint(transition.to, edge.head_cluster);
        // Left out are edges without a node at one end, and those whose ends fall on one node but
        // differ in cluster, such as a composite linked to the very member that stands for it. A
        // plain state's transition to itself has -1 for both clusters and is kept.
        if (edge.from < 0 || edge.to < 0 || (edge.from == edge.to && edge.tail_cluster != edge.head_cluster))
            continue;
        // Lets a note share the rank of its state instead of being pushed to the next one.
        if (transition.note_link)
            edge.min_length = 0;
        // Labels, edges and drawn grow together only past the check above, so index i means the
        // same transition in all three and in the placement's curves and label centers.
        labels.push_back(edge_label_lines(transition.label));
        reserve_edge_label(edge, labels.back(), font);
        graph.edges.push_back(edge);
        drawn.push_back(&transition);
    }
    auto placement = layout_graph(graph);
    if (!placement)
        return tl::unexpected(placement.error());

    Scene scene;
    // Room for the margin on both sides; the shapes themselves are shifted at the end.
    scene.width = placement->width + 2 * margin;
    scene.height = placement->height + 2 * margin;
    for (std::size_t c = 0; c < state_of_cluster.size(); ++c) {
        const Box& box = placement->cluster_boxes[c];
        const auto size = text_block_size(label_lines(diagram.states[state_of_cluster[c]].label), font);
        scene.add(RectShape{box, 8, Paint{theme.cluster_fill, theme.node_stroke, 1, {}}});
        // The line under the title sits at the title height plus 6, the same height that was
        // requested for the cluster before layout.
        scene.add(PathShape{polyline_path({{box.x, box.y + size.height + 6}, {box.right(), box.y + size.height + 6}}),
            Paint{"none", theme.node_stroke, 1, {}}});
    }
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const bool note = drawn[i]->note_link;
        scene.add(PathShape{curve_path(placement->edge_curves[i]),
            Paint{"none", theme.line_color, note ? 1 : 1.5, note ? "4,3" : ""}, Marker::None,
            note ? Marker::None : Marker::Arrow});
    }
    for (std::size_t c = 0; c < state_of_cluster.size(); ++c) {
        const Box& box = placement->cluster_boxes[c];
        const auto lines = label_lines(diagram.states[state_of_cluster[c]].label);
        const auto size = text_block_size(lines, font);
        // Centers the title in its strip: a title 20 high has a strip of 26, and 3 + 10 is its
        // middle.
        draw_frame_title(scene, {box.x + box.width / 2, box.y + 3 + size.height / 2}, lines, theme.cluster_fill, theme);
    }
    for (std::size_t i = 0; i < drawn.size(); ++i)
        draw_edge_label(scene, placement->label_centers[i], labels[i], theme);
    for (std::size_t k = 0; k < state_of_node.size(); ++k) {
        const auto& state = diagram.states[state_of_node[k]];
        const Point c = placement->node_centers[k];
        // The layout gives centers, so half the size is taken off to get the corner: center (50,
        // 40) with size 80 by 36 starts at (10, 22).
        const Box box{c.x - sizes[k].width / 2, c.y - sizes[k].height / 2, sizes[k].width, sizes[k].height};
        const Paint paint{theme.node_fill, theme.node_stroke, 1, {}};
        switch (state.kind) {
        // Radius 7 stays just inside the 16 by 16 box from measure, while the outer ring of an end
        // state, radius 8, fills it.
        case StateKind::Start: scene.add(EllipseShape{c, 7, 7, Paint{theme.line_color, "none", 1, {}}}); break;
        case StateKind::End:
            scene.add(EllipseShape{c, 8, 8, Paint{theme.background, theme.line_color, 1.5, {}}});
            scene.add(EllipseShape{c, 4.5, 4.5, Paint{theme.line_color, "none", 1, {}}});
            break;
        case StateKind::Choice:
            // The corners are the midpoints of the four box sides.
            scene.add(PolygonShape{{{c.x, box.y}, {box.right(), c.y}, {c.x, box.bottom()}, {box.x, c.y}}, paint});
            break;
        case StateKind::Fork:
        case StateKind::Join: scene.add(RectShape{box, 2, Paint{theme.line_color, "none", 1, {}}}); break;
        case StateKind::Note:
            scene.add(RectShape{box, 0, Paint{theme.note_fill, theme.note_stroke, 1, {}}});
            scene.add(TextShape{c, state_lines(state), Anchor::Middle, 0, theme.note_text});
            break;
        case StateKind::Normal: {
            scene.add(RectShape{box, 8, paint});
            if (state.descriptions.empty()) {
                scene.add(TextShape{c, label_lines(state.label)});
                break;
            }
            const auto title = label_lines(state.label);
            const double title_height = text_block_size(title, font).height + 8;
            scene.add(TextShape{{c.x, box.y + title_height / 2 + 2}, title, Anchor::Middle, 0, {}, true});
            scene.add(
                PathShape{polyline_path({{box.x, box.y + title_height + 2}, {box.right(), box.y + title_height + 2}}),
                    Paint{"none", theme.node_stroke, 1, {}}});
            std::vector<std::string> lines;
            for (const auto& description : state.descriptions) {
                const auto more = label_lines(description);
                lines.insert(lines.end(), more.begin(), more.end());
            }
            // The descriptions are centered between the dividing line and the bottom edge.
            scene.add(TextShape{{c.x, (box.y + title_height + 2 + box.bottom()) / 2}, lines});
            break;
        }
        }
        // One box per node, in node order; composite frames are not included.
        scene.node_boxes.push_back(box);
    }
    // All shapes are placed in layout coordinates and shifted once here, so a shape added later
    // would miss the margin.
    scene.translate(margin, margin);
    return scene;
}

} // namespace scrivlet::mermaid
