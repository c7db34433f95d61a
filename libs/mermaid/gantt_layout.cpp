/*
 * Turns a parsed chart into a scene: one row per task in list order, on a time axis of fixed width
 * to the right of a column for section names. The time range comes first, because the scale, the
 * ticks and every x position derive from it. Section bands are added next, then grid lines with
 * their labels, then bars with task names. The variable `right` collects how far axis labels, bars
 * and names reach, so the scene width is settled only after the last task, and the centred title
 * after that.
 */
#include "libs/mermaid/gantt_chart.h"

#include "libs/mermaid/path_builder.h"
#include "libs/mermaid/text_metrics.h"

#include <algorithm>
#include <cmath>

namespace scrivlet::mermaid {

namespace {

constexpr double margin = 10;
// Width of the time axis alone; the section column comes on top, and names beside bars may widen
// the scene further.
constexpr double chart_width = 720;
constexpr double day = 86400;

// Picks the first step that cuts the range into ten parts or fewer. For 30 days, 2-day steps would
// give 15 parts, so 7-day steps are used.
double tick_interval(double range)
{
    static constexpr double steps[] = {
        3600, 6 * 3600, 12 * 3600, day, 2 * day, 7 * day, 14 * day, 30 * day, 91 * day, 182 * day, 365 * day};
    for (const double step : steps) {
        if (range / step <= 10)
            return step;
    }
    // Beyond ten 365-day years the step grows in whole multiples: 25 such years give 2.5, rounded
    // up to 3 years.
    return std::ceil(range / 10 / (365 * day)) * 365 * day;
}

} // namespace

tl::expected<Scene, std::string> layout_gantt_chart(const GanttChart& chart, const Theme& theme)
{
    if (chart.tasks.empty())
        return tl::unexpected(std::string("The gantt chart has no tasks"));
    const double font = theme.font_size;
    const double row = line_height(font) + 12;
    double first = chart.tasks.front().start, last = chart.tasks.front().end;
    for (const auto& task : chart.tasks) {
        first = std::min(first, task.start);
        last = std::max(last, task.end);
    }
    // A plan made only of milestones can have no length at all, and the scale below divides by it.
    // Anything under an hour is shown as one day.
    if (last - first < 3600)
        last = first + day;
    double section_width = 0;
    for (const auto& section : chart.sections)
        section_width = std::max(section_width, text_width(section, font));
    section_width += 20;

    Scene scene;
    double top = margin;
    if (!chart.title.empty())
        top += line_height(font * 1.2) + 10;
    const double left = margin + section_width;
    const double scale = chart_width / (last - first);
    const auto x_of = [&](double time) { return left + (time - first) * scale; };
    const double rows_bottom = top + row * static_cast<double>(chart.tasks.size());

    // Section bands and names.
    for (std::size_t i = 0; i < chart.tasks.size();) {
        const int section = chart.tasks[i].section;
        std::size_t j = i;
        // Joins neighbouring tasks of the same section into one band. The task at i matches
        // itself, so j moves on by at least one and the outer loop ends.
        while (j < chart.tasks.size() && chart.tasks[j].section == section)
            ++j;
        const double band_top = top + row * static_cast<double>(i);
        const double band_height = row * static_cast<double>(j - i);
        // Tasks outside a section carry -1 and share the first fill. The theme must hold at least
        // one fill, as the remainder divides by their number.
        const auto& fill =
            theme.section_fills[static_cast<std::size_t>(std::max(section, 0)) % theme.section_fills.size()];
        scene.add(
            RectShape{Box{margin, band_top, section_width + chart_width, band_height}, 0, Paint{fill, "none", 1, {}}});
        if (section >= 0) {
            scene.add(TextShape{{margin + 6, band_top + band_height / 2}, label_lines(chart.sections[section]),
                Anchor::Start, 0, {}, true});
        }
        i = j;
    }

    // Grid and axis.
    const double step = tick_interval(last - first);
    // Ticks lie on multiples of the step since 1970-01-01, not on the plan's start, so daily ticks
    // fall on midnight.
    const double first_tick = std::ceil(first / step) * step;
    double right = left + chart_width;
    // The small tolerance keeps a tick that falls on the very end of the range.
    for (double t = first_tick; t <= last + 1e-6; t += step) {
        const double x = x_of(t);
        const auto label = format_date(t, chart.axis_format);
        scene.add(PathShape{polyline_path({{x, top}, {x, rows_bottom}}), Paint{"none", theme.grid_color, 1, {}}});
        scene.add(TextShape{{x, rows_bottom + 14}, {label}, Anchor::Middle, font * 0.8});
        // Labels are centred on their ticks, so the last one may stick out by half its width.
        right = std::max(right, x + text_width(label, font * 0.8) / 2);
    }

    for (std::size_t i = 0; i < chart.tasks.size(); ++i) {
        const auto& task = chart.tasks[i];
        const double y = top + row * static_cast<double>(i);
        const double bar_height = row - 8;
        // When several flags are set, critical wins over done, and done over active.
        const std::string& fill = task.critical ? theme.task_crit_fill
            : task.done                         ? theme.task_done_fill
            : task.active                       ? theme.task_active_fill
                                                : theme.task_fill;
        const Paint paint{fill, theme.task_stroke, 1, {}};
        // The minimum of 2 pixels keeps a task visible whose end equals its start.
        Box bar{x_of(task.start), y + 4, std::max(x_of(task.end) - x_of(task.start), 2.0), bar_height};
        if (task.milestone) {
            const double cx = x_of(task.start);
            const double half = bar_height / 2;
            // A milestone ignores the task's end: its box is a square centred on the start, and
            // the diamond touches the middle of each side.
            bar = Box{cx - half, y + 4, bar_height, bar_height};
            scene.add(PolygonShape{
                {{cx, bar.y}, {cx + half, bar.y + half}, {cx, bar.bottom()}, {cx - half, bar.y + half}}, paint});
        } else {
            scene.add(RectShape{bar, 3, paint});
        }
        scene.node_boxes.push_back(bar);
        right = std::max(right, bar.right());
        const double width = text_width(task.name, font);
        const double center_y = y + row / 2;
        if (!task.milestone && width + 12 <= bar.width) {
            scene.add(TextShape{{bar.x + bar.width / 2, center_y}, {task.name}, Anchor::Middle, 0,
                readable_text_on(fill, theme.task_text, theme.text_color)});
            continue;
        }
        // Beside the bar: to the right, or to the left when the plan ends there.
        const bool to_right = bar.right() + 6 + width <= left + chart_width || bar.x - 6 - width < left;
        const double x = to_right ? bar.right() + 6 : bar.x - 6;
        scene.add(TextShape{{x, center_y}, {task.name}, to_right ? Anchor::Start : Anchor::End});
        scene.label_boxes.push_back(
            Box{to_right ? x : x - width, center_y - line_height(font) / 2, width, line_height(font)});
        right = std::max(right, to_right ? x + width : right);
    }
    scene.width = right + margin;
    scene.height = rows_bottom + 30 + margin;
    if (!chart.title.empty()) {
        scene.width = std::max(scene.width, text_width(chart.title, font * 1.2) + 2 * margin);
        scene.add(TextShape{{scene.width / 2, margin + line_height(font * 1.2) / 2}, {chart.title}, Anchor::Middle,
            font * 1.2, {}, true});
    }
    return scene;
}

} // namespace scrivlet::mermaid
