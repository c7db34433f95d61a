/*
 * Turns diagram source text into a laid-out scene or into SVG. detect_kind matches the first
 * statement against a keyword table, layout_diagram picks the parser and layout function for that
 * kind, and render_svg writes the resulting scene. The per-kind branches all go through lay_out,
 * so parse errors and the size check are handled in one place. Errors travel upwards as plain
 * strings, and the first one ends the run.
 */
#include "libs/mermaid/mermaid.h"

#include "libs/mermaid/class_diagram.h"
#include "libs/mermaid/er_diagram.h"
#include "libs/mermaid/flowchart.h"
#include "libs/mermaid/gantt_chart.h"
#include "libs/mermaid/pie_chart.h"
#include "libs/mermaid/sequence.h"
#include "libs/mermaid/size_limits.h"
#include "libs/mermaid/source_lines.h"
#include "libs/mermaid/state_diagram.h"
#include "libs/mermaid/svg_writer.h"

#include <algorithm>

namespace scrivlet::mermaid {

namespace {

struct KindName {
    std::string_view keyword;
    DiagramKind kind;
};

// Searched from the top, and the first match wins. Keywords with and without "-v2" give the same
// kind, so their relative order does not change the result.
constexpr KindName kind_names[] = {
    {"flowchart", DiagramKind::Flowchart},
    {"graph", DiagramKind::Flowchart},
    {"sequenceDiagram", DiagramKind::Sequence},
    {"classDiagram-v2", DiagramKind::Class},
    {"classDiagram", DiagramKind::Class},
    {"stateDiagram-v2", DiagramKind::State},
    {"stateDiagram", DiagramKind::State},
    {"erDiagram", DiagramKind::EntityRelationship},
    {"pie", DiagramKind::Pie},
    {"gantt", DiagramKind::Gantt},
};

// Diagram is deduced from both the parse result and the layout function, so pairing a parser with
// another kind's layout does not compile.
template <typename Diagram>
tl::expected<Scene, std::string> lay_out(const tl::expected<Diagram, ParseError>& parsed,
    tl::expected<Scene, std::string> (*layout)(const Diagram&, const Theme&), const Theme& theme)
{
    if (!parsed)
        return tl::unexpected(describe(parsed.error()));
    // The size check needs a parsed diagram and must come before layout, so that a refused diagram
    // costs no layout work.
    if (auto refusal = refuse_oversized(*parsed))
        return tl::unexpected(std::move(*refusal));
    return layout(*parsed, theme);
}

} // namespace

tl::expected<DiagramKind, std::string> detect_kind(std::string_view source)
{
    const auto lines = statement_lines(source);
    if (lines.empty())
        return tl::unexpected(std::string("No diagram type detected: the diagram is empty"));
    const auto header = lines.front().text;
    for (const auto& name : kind_names) {
        if (starts_with_word(header, name.keyword))
            return name.kind;
    }
    // With no delimiter, find_first_of gives npos and the limit of 40 characters applies. A header
    // "foo bar" is reported as "foo".
    const auto word = header.substr(0, std::min<std::size_t>(header.find_first_of(" \t;:{"), 40));
    return tl::unexpected(
        "Unknown diagram type \"" + std::string(word) + "\" on line " + std::to_string(lines.front().number));
}

tl::expected<Scene, std::string> layout_diagram(std::string_view source, const Theme& theme)
{
    const auto kind = detect_kind(source);
    if (!kind)
        return tl::unexpected(kind.error());
    // detect_kind succeeded, so there is at least one line; parse_pie_chart relies on that when it
    // reads lines.front().
    const auto lines = statement_lines(source);
    switch (*kind) {
    case DiagramKind::Flowchart: return lay_out(parse_flowchart(lines), &layout_flowchart, theme);
    case DiagramKind::Sequence: return lay_out(parse_sequence(lines), &layout_sequence, theme);
    case DiagramKind::Class: return lay_out(parse_class_diagram(lines), &layout_class_diagram, theme);
    case DiagramKind::State: return lay_out(parse_state_diagram(lines), &layout_state_diagram, theme);
    case DiagramKind::EntityRelationship: return lay_out(parse_er_diagram(lines), &layout_er_diagram, theme);
    case DiagramKind::Pie: return lay_out(parse_pie_chart(lines), &layout_pie_chart, theme);
    case DiagramKind::Gantt: return lay_out(parse_gantt_chart(lines), &layout_gantt_chart, theme);
    }
    return tl::unexpected(std::string("Unknown diagram type"));
}

tl::expected<SvgDiagram, std::string> render_svg(std::string_view source, const Theme& theme)
{
    auto scene = layout_diagram(source, theme);
    if (!scene)
        return tl::unexpected(scene.error());
    return SvgDiagram{write_svg(*scene, theme), scene->width, scene->height};
}

} // namespace scrivlet::mermaid
