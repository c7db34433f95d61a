/*
 * Builds a chart from source lines, one statement per line, in a single pass. Settings, sections
 * and tasks gather in `chart_`, and each task is resolved to absolute seconds as soon as it is
 * read. Order therefore matters: a date is read with the format set by then, a task joins the
 * section opened last, and `after` and `until` find only tasks from earlier lines. Errors point at
 * the offset of the offending item within its line.
 */
#include "libs/mermaid/gantt_chart.h"

#include <charconv>
#include <cmath>

namespace scrivlet::mermaid {

namespace {

std::optional<double> parse_duration(std::string_view text)
{
    // "ms" has to come before "s": "5ms" also ends in "s", which would leave "5m" as the number
    // and fail.
    static constexpr std::pair<std::string_view, double> units[] = {
        {"ms", 0.001},
        {"s", 1},
        {"m", 60},
        {"h", 3600},
        {"d", 86400},
        {"w", 7 * 86400},
    };
    for (const auto& [suffix, seconds] : units) {
        if (!text.ends_with(suffix) || text.size() == suffix.size())
            continue;
        const auto digits = text.substr(0, text.size() - suffix.size());
        double value = 0;
        // The whole rest must be a number, and fractions count: "1.5d" gives 129600 seconds. The
        // bounds also turn away "nan" and "inf", which from_chars accepts.
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Beyond ten thousand years a plan cannot be drawn.
        if (ec == std::errc() && end == digits.data() + digits.size() && value >= 0 && value * seconds < 3.2e11)
            return value * seconds;
        return std::nullopt;
    }
    return std::nullopt;
}

// Good for one parse only, since the finished chart is moved out of it.
class GanttParser {
public:
    tl::expected<GanttChart, ParseError> parse(const std::vector<SourceLine>& lines)
    {
        if (auto parsed = parse_statements(lines, [this](const SourceLine& line) { return parse_line(line); }); !parsed)
            return tl::unexpected(parsed.error());
        return std::move(chart_);
    }

private:
    tl::expected<void, ParseError> parse_line(const SourceLine& line)
    {
        const auto text = line.text;
        const auto rest_after = [&](std::size_t n) { return std::string(trim(text.substr(n))); };
        if (starts_with_word(text, "title")) {
            chart_.title = rest_after(5);
            return {};
        }
        if (starts_with_word(text, "dateFormat")) {
            chart_.date_format = rest_after(10);
            return {};
        }
        if (starts_with_word(text, "axisFormat")) {
            chart_.axis_format = rest_after(10);
            return {};
        }
        // Settings without an effect on a still picture of the plan.
        for (const std::string_view word : {"excludes", "includes", "todayMarker", "tickInterval", "weekday",
                 "displayMode", "inclusiveEndDates", "topAxis", "click", "accTitle", "accDescr"}) {
            // These lines are skipped before the search for a colon, because one such as "excludes
            // weekends" has none and would be rejected as a task.
            if (starts_with_word(text, word))
                return {};
        }
        if (starts_with_word(text, "section")) {
            chart_.sections.push_back(rest_after(7));
            return {};
        }
        // Only the first colon separates, so a time such as 09:30 among the dates stays whole.
        const auto colon = text.find(':');
        if (colon == std::string_view::npos)
            return tl::unexpected(
                error_at(line, text.size(), "Expected \":\" and the task's dates after the task name"));
        return task(line, trim(text.substr(0, colon)), colon + 1);
    }

    // Reads what follows the colon: tags, then one to three items. One item is the end, two are
    // start and end, three are id, start and end. `metadata_at` is an offset into the line's text.
    tl::expected<void, ParseError> task(const SourceLine& line, std::string_view name, std::size_t metadata_at)
    {
        GanttTask task;
        task.name = std::string(name);
        // Gives -1 for tasks that come before any section.
        task.section = static_cast<int>(chart_.sections.size()) - 1;
        auto items = split_list(line.text.substr(metadata_at));
        std::size_t first = 0;
        // Tags count only at the front, in any order. In "crit, done, a1, 2024-01-05, 3d" the loop
        // stops at "a1", leaving three items.
        for (; first < items.size(); ++first) {
            const auto item = items[first];
            if (item == "done")
                task.done = true;
            else if (item == "active")
                task.active = true;
            else if (item == "crit")
                task.critical = true;
            else if (item == "milestone")
                task.milestone = true;
            else
                break;
        }
        items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(first));
        // Works only because the items are views into the line's own text; a copied string would
        // make the pointer difference meaningless.
        const auto offset_of = [&](std::string_view item) {
            return static_cast<std::size_t>(item.data() - line.text.data());
        };
        if (items.empty() || items.size() > 3 || (items.size() == 1 && items[0].empty()))
            return tl::unexpected(error_at(line, metadata_at, "Expected the task's start and end or duration"));
        if (items.size() == 3) {
            task.id = std::string(items[0]);
            items.erase(items.begin());
        }
        // Without a start of its own, a task begins where the task on the preceding task line
        // ends, even across sections.
        double start = chart_.tasks.empty() ? 0 : chart_.tasks.back().end;
        if (items.size() == 2) {
            auto parsed = read_start(items[0]);
            if (!parsed)
                return tl::unexpected(error_at(line, offset_of(items[0]), parsed.error()));
            start = *parsed;
        } else if (chart_.tasks.empty()) {
            return tl::unexpected(error_at(line, offset_of(items[0]), "The first task needs a start date"));
        }
        // The start must be settled by now, as a duration is counted from it.
        auto end = read_end(items.back(), start);
        if (!end)
            return tl::unexpected(error_at(line, offset_of(items.back()), end.error()));
        task.start = start;
        // An end before the start, possible with a date or `until`, is raised to the start, so no
        // task has a negative length.
        task.end = std::max(start, *end);
        // Added only once its times are known, so a task cannot refer to itself.
        chart_.tasks.push_back(std::move(task));
        return {};
    }

    tl::expected<double, std::string> read_start(std::string_view item) const
    {
        if (starts_with_word(item, "after")) {
            // Lies below any real time and so doubles as the sign that no id followed "after".
            double latest = -1e300;
            auto ids = trim(item.substr(5));
            while (!ids.empty()) {
                const auto blank = ids.find(' ');
                const auto id = ids.substr(0, blank);
                const auto* found = find_task(id);
                if (!found)
                    return tl::unexpected("Unknown task \"" + std::string(id) + "\" after \"after\"");
                // With several ids the latest end counts: if a ends on the 5th and b on the 8th,
                // "after a b" starts on the 8th.
                latest = std::max(latest, found->end);
                ids = blank == std::string_view::npos ? std::string_view{} : trim(ids.substr(blank));
            }
            if (latest == -1e300)
                return tl::unexpected(std::string("Expected a task id after \"after\""));
            return latest;
        }
        if (const auto date = parse_date(item, chart_.date_format))
            return *date;
        return tl::unexpected(
            "Invalid date \"" + std::string(item) + "\" for the date format \"" + chart_.date_format + "\"");
    }

    // Tries `until`, then a duration, then a date, so an item that reads as both of the latter is
    // a duration. Unlike "after", "until" takes a single id and yields that task's start.
    tl::expected<double, std::string> read_end(std::string_view item, double start) const
    {
        if (starts_with_word(item, "until")) {
            const auto id = trim(item.substr(5));
            const auto* found = find_task(id);
            if (!found)
                return tl::unexpected("Unknown task \"" + std::string(id) + "\" after \"until\"");
            return found->start;
        }
        if (const auto duration = parse_duration(item))
            return start + *duration;
        if (const auto date = parse_date(item, chart_.date_format))
            return *date;
        return tl::unexpected("Expected a duration such as \"3d\" or an end date, found \"" + std::string(item) + "\"");
    }

    const GanttTask* find_task(std::string_view id) const
    {
        for (const auto& task : chart_.tasks) {
            // Tasks without an id are passed over, so an empty id finds nothing. Of several tasks
            // sharing an id, the first is found.
            if (!task.id.empty() && task.id == id)
                return &task;
        }
        return nullptr;
    }

    GanttChart chart_;
};

} // namespace

tl::expected<GanttChart, ParseError> parse_gantt_chart(const std::vector<SourceLine>& lines)
{
    return GanttParser().parse(lines);
}

} // namespace scrivlet::mermaid
