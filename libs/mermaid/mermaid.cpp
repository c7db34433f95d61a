#include "libs/mermaid/mermaid.h"

#include "libs/mermaid/flowchart.h"
#include "libs/mermaid/source_lines.h"
#include "libs/mermaid/svg_writer.h"

namespace scrivlet::mermaid {

namespace {

struct KindName {
    std::string_view keyword;
    DiagramKind kind;
};

constexpr KindName kind_names[] = {
    {"flowchart", DiagramKind::Flowchart},
    {"graph", DiagramKind::Flowchart},
};

template <typename Diagram>
tl::expected<Scene, std::string> lay_out(const tl::expected<Diagram, ParseError>& parsed,
                                         tl::expected<Scene, std::string> (*layout)(const Diagram&, const Theme&),
                                         const Theme& theme)
{
    if (!parsed)
        return tl::unexpected(describe(parsed.error()));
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
    const auto word = header.substr(0, header.find_first_of(" \t;:{"));
    return tl::unexpected("Unknown diagram type \"" + std::string(word) + "\" on line "
                          + std::to_string(lines.front().number));
}

tl::expected<Scene, std::string> layout_diagram(std::string_view source, const Theme& theme)
{
    const auto kind = detect_kind(source);
    if (!kind)
        return tl::unexpected(kind.error());
    const auto lines = statement_lines(source);
    switch (*kind) {
    case DiagramKind::Flowchart:
        return lay_out(parse_flowchart(lines), &layout_flowchart, theme);
    default:
        break;
    }
    return tl::unexpected(std::string("Diagram type not supported"));
}

tl::expected<SvgDiagram, std::string> render_svg(std::string_view source, const Theme& theme)
{
    auto scene = layout_diagram(source, theme);
    if (!scene)
        return tl::unexpected(scene.error());
    return SvgDiagram{write_svg(*scene, theme), scene->width, scene->height};
}

} // namespace scrivlet::mermaid
