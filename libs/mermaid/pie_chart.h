/*
 * Holds a parsed pie chart between its two steps: parse_pie_chart fills the struct from source
 * lines, and layout_pie_chart turns it into a scene without seeing the source again.
 */
#pragma once

#include "libs/mermaid/scene.h"
#include "libs/mermaid/source_lines.h"
#include "libs/mermaid/theme.h"

#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::mermaid {

struct PieSlice {
    std::string label;
    double value = 0;
};

struct PieChart {
    std::string title;
    bool show_data = false;
    std::vector<PieSlice> slices;
};

tl::expected<PieChart, ParseError> parse_pie_chart(const std::vector<SourceLine>& lines);

tl::expected<Scene, std::string> layout_pie_chart(const PieChart& chart, const Theme& theme);

} // namespace scrivlet::mermaid
