/*
 * Shared pieces for labels in the diagram layouts: splitting a label into lines, reserving room
 * for it before layout, and drawing it on a plate afterwards. Reserving and drawing use the same
 * padding, so the plate fits its reserved room only if both steps get the same lines and font
 * size. It also reads the direction words used by the parsers.
 */
#include "libs/mermaid/edge_labels.h"

#include "libs/mermaid/source_lines.h"
#include "libs/mermaid/text_metrics.h"

namespace scrivlet::mermaid {

namespace {

constexpr double label_padding_x = 4;
constexpr double label_padding_y = 2;

} // namespace

std::vector<std::string> edge_label_lines(std::string_view label)
{
    if (label.empty())
        return {};
    return label_lines(label);
}

// With no lines the edge keeps its default label size. A text block of 40 by 16 reserves 48 by 20.
void reserve_edge_label(LayoutGraph::Edge& edge, const std::vector<std::string>& lines, double font_size)
{
    if (lines.empty())
        return;
    const auto size = text_block_size(lines, font_size);
    edge.label_width = size.width + 2 * label_padding_x;
    edge.label_height = size.height + 2 * label_padding_y;
}

// A missing center, like an empty label, draws nothing and records no box.
void draw_edge_label(
    Scene& scene, const std::optional<Point>& center, const std::vector<std::string>& lines, const Theme& theme)
{
    if (!center || lines.empty())
        return;
    const auto size = text_block_size(lines, theme.font_size);
    const Box box{center->x - size.width / 2 - label_padding_x, center->y - size.height / 2 - label_padding_y,
        size.width + 2 * label_padding_x, size.height + 2 * label_padding_y};
    // The plate goes in before the text so that it hides the line behind the label and not the
    // label itself.
    scene.add(RectShape{box, 2, Paint{theme.edge_label_background, "none", 1, {}}});
    scene.add(TextShape{*center, lines});
    scene.label_boxes.push_back(box);
}

void draw_frame_title(
    Scene& scene, Point center, const std::vector<std::string>& lines, const std::string& fill, const Theme& theme)
{
    if (lines.empty())
        return;
    const auto size = text_block_size(lines, theme.font_size);
    const Box plate{center.x - size.width / 2 - label_padding_x, center.y - size.height / 2 - label_padding_y,
        size.width + 2 * label_padding_x, size.height + 2 * label_padding_y};
    scene.add(RectShape{plate, 2, Paint{fill, "none", 1, {}}});
    scene.add(TextShape{center, lines});
    scene.label_boxes.push_back(plate);
}

// Matching is exact and case-sensitive. An unknown word gives an empty result, which leaves the
// error message to the parser.
std::optional<RankDirection> parse_rank_direction(std::string_view word)
{
    if (word == "TB" || word == "TD")
        return RankDirection::TopBottom;
    if (word == "BT")
        return RankDirection::BottomTop;
    if (word == "LR")
        return RankDirection::LeftRight;
    if (word == "RL")
        return RankDirection::RightLeft;
    return std::nullopt;
}

} // namespace scrivlet::mermaid
