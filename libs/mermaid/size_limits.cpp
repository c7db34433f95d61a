// The most a diagram may hold. The layered layout of the graph library
// grows faster than its input (crossing reduction sweeps every rank pair,
// the rank assignment solves a network simplex), and every drawn item ends
// in one canvas of at most 2^26 pixels; the limits keep a layout within a
// few seconds on a busy machine and the picture within that canvas, far
// above what a diagram meant for reading holds. The counted items are those
// the parser produced, so a refusal costs one parse.
// tests/libs/mermaid/size_limits_test.cpp refuses one past each limit.

#include "libs/mermaid/size_limits.h"

#include <initializer_list>

namespace scrivlet::mermaid {

namespace {

constexpr std::size_t max_graph_nodes = 1000;
constexpr std::size_t max_graph_edges = 2000;
constexpr std::size_t max_frames = 200;
constexpr std::size_t max_participants = 200;
constexpr std::size_t max_sequence_events = 2000;
constexpr std::size_t max_pie_slices = 1000;
constexpr std::size_t max_gantt_tasks = 1000;

struct Count {
    const char* what;
    const char* unit;
    std::size_t count;
    std::size_t limit;
};

std::optional<std::string> refuse(std::initializer_list<Count> counts)
{
    for (const Count& c : counts) {
        if (c.count > c.limit) {
            return "图表过大，无法绘制：" + std::string(c.what) + std::to_string(c.count) + c.unit + "，上限为 "
                + std::to_string(c.limit) + c.unit;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> refuse_oversized(const Flowchart& chart)
{
    return refuse({{"节点 ", " 个", chart.nodes.size(), max_graph_nodes},
        {"连线 ", " 条", chart.edges.size(), max_graph_edges}, {"子图 ", " 个", chart.subgraphs.size(), max_frames}});
}

std::optional<std::string> refuse_oversized(const SequenceDiagram& diagram)
{
    return refuse({{"参与者 ", " 个", diagram.participants.size(), max_participants},
        {"消息与事件 ", " 条", diagram.events.size(), max_sequence_events}});
}

std::optional<std::string> refuse_oversized(const ClassDiagram& diagram)
{
    return refuse({{"类 ", " 个", diagram.classes.size(), max_graph_nodes},
        {"关系 ", " 条", diagram.relations.size(), max_graph_edges}});
}

std::optional<std::string> refuse_oversized(const StateDiagram& diagram)
{
    return refuse({{"状态 ", " 个", diagram.states.size(), max_graph_nodes},
        {"转换 ", " 条", diagram.transitions.size(), max_graph_edges}});
}

std::optional<std::string> refuse_oversized(const ErDiagram& diagram)
{
    return refuse({{"实体 ", " 个", diagram.entities.size(), max_graph_nodes},
        {"关系 ", " 条", diagram.relationships.size(), max_graph_edges}});
}

std::optional<std::string> refuse_oversized(const PieChart& chart)
{
    return refuse({{"扇区 ", " 个", chart.slices.size(), max_pie_slices}});
}

std::optional<std::string> refuse_oversized(const GanttChart& chart)
{
    return refuse({{"任务 ", " 个", chart.tasks.size(), max_gantt_tasks}});
}

} // namespace scrivlet::mermaid
