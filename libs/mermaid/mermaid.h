#pragma once

#include "libs/mermaid/scene.h"
#include "libs/mermaid/theme.h"

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace scrivlet::mermaid {

enum class DiagramKind { Flowchart, Sequence, Class, State, EntityRelationship, Pie, Gantt };

// The kind named by the diagram's first statement, or an error text that
// names what was found.
tl::expected<DiagramKind, std::string> detect_kind(std::string_view source);

// Parses and lays out a diagram. Errors are texts for the user; parse errors
// name the line and column.
tl::expected<Scene, std::string> layout_diagram(std::string_view source, const Theme& theme);

struct SvgDiagram {
    std::string svg;
    double width = 0;
    double height = 0;
};

// Parses, lays out and writes one diagram as SVG.
tl::expected<SvgDiagram, std::string> render_svg(std::string_view source, const Theme& theme);

} // namespace scrivlet::mermaid
