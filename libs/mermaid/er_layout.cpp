/*
 * Turns a parsed entity relationship diagram into a scene of tables joined by lines. Tables are
 * measured first, because the graph layout needs their sizes, and labels reserve room on their
 * edges. After placement the relationships are drawn, then the tables over them. Tables, graph
 * nodes and entities share one index, as do labels, graph edges and relationships, so these lists
 * must be filled in the same order.
 */
#include "libs/mermaid/er_diagram.h"

#include "libs/mermaid/edge_labels.h"
#include "libs/mermaid/path_builder.h"
#include "libs/mermaid/text_metrics.h"

#include <algorithm>

namespace scrivlet::mermaid {

namespace {

constexpr double margin = 8;
constexpr double cell_padding = 8;

struct EntityTable {
    double header = 0;
    double row = 0;
    // A width of 0 marks a column that no attribute uses.
    std::vector<double> columns; // type, name, keys, comment
    double width = 0;
    double height = 0;
};

// Sizes the columns by their widest cell and the table by the widest of its columns, its title and
// a minimum of 100. Type and name texts 20 and 30 wide give columns of 36 and 46, together 82.
// With a short title the table is 100 wide, and the spare 18 makes the name column 64.
EntityTable measure(const ErEntity& entity, double font)
{
    EntityTable table;
    table.header = line_height(font) + 12;
    table.row = line_height(font) + 6;
    table.columns.assign(4, 0);
    for (const auto& a : entity.attributes) {
        table.columns[0] = std::max(table.columns[0], text_width(a.type, font));
        table.columns[1] = std::max(table.columns[1], text_width(a.name, font));
        table.columns[2] = std::max(table.columns[2], text_width(a.keys, font));
        table.columns[3] = std::max(table.columns[3], text_width(a.comment, font));
    }
    for (auto& width : table.columns) {
        // Padding only used columns keeps the unused ones at 0, which the drawing loop relies on
        // to skip them.
        if (width > 0)
            width += 2 * cell_padding;
    }
    double columns = 0;
    for (const double width : table.columns)
        columns += width;
    table.width = std::max({columns, text_width(entity.label, font) + 4 * cell_padding, 100.0});
    // Spare width goes to the last used column.
    for (auto it = table.columns.rbegin(); it != table.columns.rend(); ++it) {
        // An entity without attributes has no used column, so nothing is widened and its table is
        // only a header.
        if (*it > 0) {
            *it += table.width - columns;
            break;
        }
    }
    table.height = table.header + table.row * static_cast<double>(entity.attributes.size());
    return table;
}

Marker marker_of(Cardinality cardinality)
{
    switch (cardinality) {
    case Cardinality::ZeroOrOne: return Marker::ErZeroOrOne;
    case Cardinality::ExactlyOne: return Marker::ErOnlyOne;
    case Cardinality::ZeroOrMore: return Marker::ErZeroOrMore;
    case Cardinality::OneOrMore: return Marker::ErOneOrMore;
    }
    // Reached only for a value outside the enumeration.
    return Marker::None;
}

} // namespace

tl::expected<Scene, std::string> layout_er_diagram(const ErDiagram& diagram, const Theme& theme)
{
    const double font = theme.font_size;
    LayoutGraph graph;
    graph.direction = diagram.direction;
    graph.rank_spacing = 70;
    std::vector<EntityTable> tables;
    for (const auto& entity : diagram.entities) {
        tables.push_back(measure(entity, font));
        // The -1 places the table outside any cluster.
        graph.nodes.push_back({tables.back().width, tables.back().height, NodeOutline::Box, -1});
    }
    std::vector<std::vector<std::string>> labels;
    for (const auto& relationship : diagram.relationships) {
        LayoutGraph::Edge edge;
        edge.from = relationship.from;
        edge.to = relationship.to;
        labels.push_back(edge_label_lines(relationship.label));
        reserve_edge_label(edge, labels.back(), font);
        graph.edges.push_back(edge);
    }
    auto placement = layout_graph(graph);
    if (!placement)
        return tl::unexpected(placement.error());

    Scene scene;
    scene.width = placement->width + 2 * margin;
    scene.height = placement->height + 2 * margin;
    // Lines go in before the tables, so a table covers whatever part of a line runs beneath it.
    for (std::size_t i = 0; i < diagram.relationships.size(); ++i) {
        const auto& relationship = diagram.relationships[i];
        scene.add(PathShape{curve_path(placement->edge_curves[i]),
            Paint{"none", theme.line_color, 1.5, relationship.identifying ? "" : "6,4"},
            marker_of(relationship.from_cardinality), marker_of(relationship.to_cardinality)});
        draw_edge_label(scene, placement->label_centers[i], labels[i], theme);
    }
    for (std::size_t e = 0; e < diagram.entities.size(); ++e) {
        const auto& entity = diagram.entities[e];
        const auto& table = tables[e];
        const Point c = placement->node_centers[e];
        // The layout gives centers, while shapes need the top left corner, hence half the size is
        // taken off.
        const Box box{c.x - table.width / 2, c.y - table.height / 2, table.width, table.height};
        // The fills carry no stroke. The outline is added after the rows, because their fills
        // reach the table's edges and would paint over it.
        scene.add(RectShape{box, 0, Paint{theme.node_fill, "none", 1, {}}});
        scene.add(RectShape{Box{box.x, box.y, box.width, table.header}, 0, Paint{theme.header_fill, "none", 1, {}}});
        scene.add(TextShape{{c.x, box.y + table.header / 2}, {entity.label}, Anchor::Middle, 0, {}, true});
        for (std::size_t r = 0; r < entity.attributes.size(); ++r) {
            const auto& attribute = entity.attributes[r];
            const double top = box.y + table.header + table.row * static_cast<double>(r);
            // Shades the second, fourth and later even rows; the others show the table's own fill.
            if (r % 2 == 1)
                scene.add(
                    RectShape{Box{box.x, top, box.width, table.row}, 0, Paint{theme.row_fill_alt, "none", 1, {}}});
            const std::string cells[] = {attribute.type, attribute.name, attribute.keys, attribute.comment};
            double x = box.x;
            for (std::size_t k = 0; k < 4; ++k) {
                if (table.columns[k] <= 0)
                    continue;
                // An empty cell adds no text, but x still moves on by the column's width, so later
                // cells stay in line with the other rows.
                if (!cells[k].empty())
                    scene.add(TextShape{{x + cell_padding, top + table.row / 2}, {cells[k]}, Anchor::Start});
                x += table.columns[k];
            }
        }
        scene.add(RectShape{box, 0, Paint{"none", theme.node_stroke, 1, {}}});
        scene.node_boxes.push_back(box);
    }
    // The scene was made larger by a margin on both sides, so its content has to move by one
    // margin to sit in the middle.
    scene.translate(margin, margin);
    return scene;
}

} // namespace scrivlet::mermaid
