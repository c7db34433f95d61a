// Places the nodes, clusters and edges of a diagram graph with the layered
// layout of the graph-drawing library linked here (gvc.h): ranks along the
// flow, fewer crossings by reordering within ranks, spline routes around
// nodes. The graph reaching the library holds only sizes, shapes and
// placeholder labels, never the diagram's own text, and the result is read
// back into points and Bézier chains in pixels. The library is not
// reentrant, so one layout runs at a time. Cost: that of the library's
// layout, in practice a little more than linear in nodes and edges for the
// sizes diagrams have. tests/libs/mermaid/flowchart_test.cpp checks the placements
// (nodes and labels apart, frames stacked along the flow, a labelled way back
// beside the way there); tests/libs/mermaid/fixtures_test.cpp renders every sample
// diagram without overlaps.

#include "libs/mermaid/graph_layout.h"

#include "libs/mermaid/svg_writer.h"

#include <gvc.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

extern "C" {
extern gvplugin_library_t gvplugin_dot_layout_LTX_library;
}

namespace scrivlet::mermaid {

namespace {

constexpr double points_per_inch = 72.0;
// Edge labels are reserved as runs of "n", which the layout measures at
// exactly half an em; this keeps the diagram's own text out of the library.
constexpr double placeholder_font_size = 10.0;
constexpr double placeholder_advance = placeholder_font_size / 2;

std::mutex& layout_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// The library's warnings (about clipping and cluster edges) would land on the
// program's standard error; the layout goes on regardless.
int ignore_message(char*)
{
    return 0;
}

GVC_t* layout_context()
{
    static GVC_t* const context = [] {
        agseterrf(&ignore_message);
        static lt_symlist_t builtins[] = {
            {"gvplugin_dot_layout_LTX_library", &gvplugin_dot_layout_LTX_library},
            {nullptr, nullptr},
        };
        return gvContextPlugins(builtins, 0);
    }();
    return context;
}

struct GraphCloser {
    GVC_t* context;
    bool laid_out = false;
    void operator()(Agraph_t* graph) const
    {
        if (laid_out)
            gvFreeLayout(context, graph);
        agclose(graph);
    }
};

void set(void* object, const char* name, const std::string& value)
{
    agsafeset(object, const_cast<char*>(name), const_cast<char*>(value.c_str()), const_cast<char*>(""));
}

std::string inches(double pixels)
{
    return number(std::max(pixels, 1.0) / points_per_inch);
}

const char* rank_direction(RankDirection direction)
{
    switch (direction) {
    case RankDirection::TopBottom: return "TB";
    case RankDirection::BottomTop: return "BT";
    case RankDirection::LeftRight: return "LR";
    case RankDirection::RightLeft: return "RL";
    }
    return "TB";
}

const char* outline_shape(NodeOutline outline)
{
    switch (outline) {
    case NodeOutline::Box: return "box";
    case NodeOutline::Ellipse: return "ellipse";
    case NodeOutline::Diamond: return "diamond";
    }
    return "box";
}

std::string placeholder_label(double width, double height)
{
    const int columns = std::max(1, static_cast<int>(std::ceil(width / placeholder_advance)));
    const int rows = std::max(1, static_cast<int>(std::ceil(height / (placeholder_font_size * 1.2))));
    std::string row(static_cast<std::size_t>(columns), 'n');
    std::string label = row;
    for (int i = 1; i < rows; ++i)
        label += "\\n" + row;
    return label;
}

std::string cluster_name(std::size_t index)
{
    return "cluster_" + std::to_string(index);
}

void add_to_cluster(Agraph_t* root, Agraph_t* cluster, Agnode_t* node)
{
    for (Agraph_t* sub = cluster; sub && sub != root; sub = agparent(sub))
        agsubnode(sub, node, 1);
}

// The layout skips a cluster without nodes and never fills in its bounds,
// which would then be read past the end of what it allocated. An empty
// cluster therefore holds a node the size of its title, drawn by nobody;
// children come after their parents, so a frame holding only empty frames
// is filled from within.
void hold_empty_clusters(
    Agraph_t* root, const std::vector<Agraph_t*>& clusters, const std::vector<LayoutGraph::Cluster>& shapes)
{
    for (std::size_t i = clusters.size(); i-- > 0;) {
        if (agfstnode(clusters[i]))
            continue;
        const std::string name = "hold" + std::to_string(i);
        Agnode_t* n = agnode(root, const_cast<char*>(name.c_str()), 1);
        set(n, "shape", "box");
        set(n, "fixedsize", "true");
        set(n, "width", inches(shapes[i].label_width));
        set(n, "height", inches(std::max(shapes[i].label_height, 1.0)));
        set(n, "label", "");
        add_to_cluster(root, clusters[i], n);
    }
}

} // namespace

std::string curve_path(const std::vector<Point>& curve)
{
    if (curve.empty())
        return {};
    std::string d = "M" + number(curve[0].x) + "," + number(curve[0].y);
    for (std::size_t i = 1; i + 2 < curve.size(); i += 3) {
        d += " C" + number(curve[i].x) + "," + number(curve[i].y) + " " + number(curve[i + 1].x) + ","
            + number(curve[i + 1].y) + " " + number(curve[i + 2].x) + "," + number(curve[i + 2].y);
    }
    return d;
}

tl::expected<GraphPlacement, std::string> layout_graph(const LayoutGraph& graph)
{
    std::lock_guard lock(layout_mutex());
    GVC_t* context = layout_context();
    if (!context)
        return tl::unexpected(std::string("Graph layout is not available"));

    GraphCloser closer{context};
    Agdesc_t kind = Agdirected;
    std::unique_ptr<Agraph_t, GraphCloser&> root(agopen(const_cast<char*>("diagram"), kind, nullptr), closer);
    if (!root)
        return tl::unexpected(std::string("Graph layout failed"));
    Agraph_t* g = root.get();
    set(g, "rankdir", rank_direction(graph.direction));
    set(g, "nodesep", inches(graph.node_spacing));
    set(g, "ranksep", inches(graph.rank_spacing));
    set(g, "splines", "spline");
    set(g, "compound", "true");

    std::vector<Agraph_t*> clusters;
    for (std::size_t i = 0; i < graph.clusters.size(); ++i) {
        const auto& cluster = graph.clusters[i];
        Agraph_t* parent =
            cluster.parent >= 0 && static_cast<std::size_t>(cluster.parent) < i ? clusters[cluster.parent] : g;
        Agraph_t* sub = agsubg(parent, const_cast<char*>(cluster_name(i).c_str()), 1);
        if (cluster.label_width > 0) {
            set(sub, "label", placeholder_label(cluster.label_width, cluster.label_height));
            set(sub, "fontsize", number(placeholder_font_size));
        }
        set(sub, "margin", "12");
        clusters.push_back(sub);
    }

    std::vector<Agnode_t*> nodes;
    nodes.reserve(graph.nodes.size());
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const auto& node = graph.nodes[i];
        const std::string name = "n" + std::to_string(i);
        Agnode_t* n = agnode(g, const_cast<char*>(name.c_str()), 1);
        set(n, "shape", outline_shape(node.outline));
        set(n, "fixedsize", "true");
        set(n, "width", inches(node.width));
        set(n, "height", inches(node.height));
        set(n, "label", "");
        if (node.cluster >= 0 && static_cast<std::size_t>(node.cluster) < clusters.size())
            add_to_cluster(g, clusters[node.cluster], n);
        nodes.push_back(n);
    }
    hold_empty_clusters(g, clusters, graph.clusters);

    std::vector<Agedge_t*> edges;
    std::vector<bool> reversed;
    edges.reserve(graph.edges.size());
    for (std::size_t i = 0; i < graph.edges.size(); ++i) {
        const auto& edge = graph.edges[i];
        const std::string name = "e" + std::to_string(i);
        // The layout folds an edge that goes back along an existing one into
        // that edge's route, so a labelled way back would lie on the way
        // there. Laid out in the same direction, it gets a route of its own;
        // its curve is turned round afterwards.
        Agnode_t* tail = nodes.at(edge.from);
        Agnode_t* head = nodes.at(edge.to);
        const bool back = edge.from != edge.to && agedge(g, head, tail, nullptr, 0) != nullptr;
        if (back)
            std::swap(tail, head);
        reversed.push_back(back);
        Agedge_t* e = agedge(g, tail, head, const_cast<char*>(name.c_str()), 1);
        if (back) {
            // Both ends on the side across the flow, so the way back bows
            // out beside the way there.
            const bool across_is_east =
                graph.direction == RankDirection::TopBottom || graph.direction == RankDirection::BottomTop;
            set(e, "tailport", across_is_east ? "e" : "s");
            set(e, "headport", across_is_east ? "e" : "s");
        }
        set(e, "dir", "none");
        if (!edge.constraint)
            set(e, "constraint", "false");
        if (edge.min_length != 1)
            set(e, "minlen", std::to_string(edge.min_length));
        const int tail_cluster = back ? edge.head_cluster : edge.tail_cluster;
        const int head_cluster = back ? edge.tail_cluster : edge.head_cluster;
        if (tail_cluster >= 0 && static_cast<std::size_t>(tail_cluster) < clusters.size())
            set(e, "ltail", cluster_name(static_cast<std::size_t>(tail_cluster)));
        if (head_cluster >= 0 && static_cast<std::size_t>(head_cluster) < clusters.size())
            set(e, "lhead", cluster_name(static_cast<std::size_t>(head_cluster)));
        if (edge.label_width > 0) {
            set(e, "label", placeholder_label(edge.label_width, edge.label_height));
            set(e, "fontsize", number(placeholder_font_size));
        }
        edges.push_back(e);
    }

    if (gvLayout(context, g, "dot") != 0)
        return tl::unexpected(std::string("Graph layout failed"));
    closer.laid_out = true;

    const boxf bounds = GD_bb(g);
    GraphPlacement placement;
    placement.width = bounds.UR.x - bounds.LL.x;
    placement.height = bounds.UR.y - bounds.LL.y;
    const auto flip = [&](pointf p) { return Point{p.x - bounds.LL.x, bounds.UR.y - p.y}; };

    for (Agnode_t* n : nodes)
        placement.node_centers.push_back(flip(ND_coord(n)));
    for (std::size_t i = 0; i < edges.size(); ++i) {
        Agedge_t* e = edges[i];
        std::vector<Point> curve;
        if (const splines* spl = ED_spl(e); spl && spl->size > 0) {
            for (int b = 0; b < spl->size; ++b) {
                const bezier& bz = spl->list[b];
                for (int p = b == 0 ? 0 : 1; p < bz.size; ++p)
                    curve.push_back(flip(bz.list[p]));
            }
        }
        if (reversed[i])
            std::reverse(curve.begin(), curve.end());
        if (curve.empty()) {
            curve = {placement.node_centers[graph.edges[i].from], placement.node_centers[graph.edges[i].from],
                placement.node_centers[graph.edges[i].to], placement.node_centers[graph.edges[i].to]};
        }
        placement.edge_curves.push_back(std::move(curve));
        const textlabel_t* label = ED_label(e);
        placement.label_centers.push_back(label && label->set ? std::optional<Point>(flip(label->pos)) : std::nullopt);
    }
    for (Agraph_t* sub : clusters) {
        const boxf b = GD_bb(sub);
        const Point top_left = flip(pointf{b.LL.x, b.UR.y});
        placement.cluster_boxes.push_back(Box{top_left.x, top_left.y, b.UR.x - b.LL.x, b.UR.y - b.LL.y});
    }
    return placement;
}

} // namespace scrivlet::mermaid
