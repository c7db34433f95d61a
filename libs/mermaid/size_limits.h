#pragma once

#include "libs/mermaid/class_diagram.h"
#include "libs/mermaid/er_diagram.h"
#include "libs/mermaid/flowchart.h"
#include "libs/mermaid/gantt_chart.h"
#include "libs/mermaid/pie_chart.h"
#include "libs/mermaid/sequence.h"
#include "libs/mermaid/state_diagram.h"

#include <optional>
#include <string>

namespace scrivlet::mermaid {

// The refusal of a parsed diagram too large to lay out in reasonable time
// and memory, as the user reads it ("图表过大，无法绘制：…"), or nothing
// when it may be laid out.
std::optional<std::string> refuse_oversized(const Flowchart& chart);
std::optional<std::string> refuse_oversized(const SequenceDiagram& diagram);
std::optional<std::string> refuse_oversized(const ClassDiagram& diagram);
std::optional<std::string> refuse_oversized(const StateDiagram& diagram);
std::optional<std::string> refuse_oversized(const ErDiagram& diagram);
std::optional<std::string> refuse_oversized(const PieChart& chart);
std::optional<std::string> refuse_oversized(const GanttChart& chart);

} // namespace scrivlet::mermaid
