#pragma once

#include "libs/mermaid/scene.h"
#include "libs/mermaid/source_lines.h"
#include "libs/mermaid/theme.h"

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::mermaid {

struct GanttTask {
    std::string id;
    std::string name;
    int section = -1;
    double start = 0; // seconds since 1970-01-01, in the chart's own time
    double end = 0;
    bool done = false;
    bool active = false;
    bool critical = false;
    bool milestone = false;
};

struct GanttChart {
    std::string title;
    std::string date_format = "YYYY-MM-DD";
    std::string axis_format = "%Y-%m-%d";
    std::vector<std::string> sections;
    std::vector<GanttTask> tasks;
};

tl::expected<GanttChart, ParseError> parse_gantt_chart(const std::vector<SourceLine>& lines);

tl::expected<Scene, std::string> layout_gantt_chart(const GanttChart& chart, const Theme& theme);

// Reads a date in a format made of YYYY, YY, MM, M, DD, D, HH, H, mm, m, ss
// and s with literal characters between them.
std::optional<double> parse_date(std::string_view text, std::string_view format);

// Formats a time with %Y, %y, %m, %d, %e, %H, %M, %S, %b and %%.
std::string format_date(double seconds, std::string_view format);

} // namespace scrivlet::mermaid
