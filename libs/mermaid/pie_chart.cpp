/*
 * Parses pie chart source and lays it out as wedges with a legend beside them. The parser takes
 * options and a title from the header or from later lines, then reads one quoted label and value
 * per slice, stopping at the first bad line. The layout sums the values, turns each into a share
 * of the full circle, and draws the title last because its position depends on the final width.
 * Slice order matters: it sets both the position round the circle and the color.
 */
#include "libs/mermaid/pie_chart.h"

#include "libs/mermaid/path_builder.h"
#include "libs/mermaid/svg_writer.h"
#include "libs/mermaid/text_metrics.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace scrivlet::mermaid {

namespace {

constexpr double radius = 150;
constexpr double margin = 20;

// showData is looked for before title, because everything after "title" becomes the title text.
void read_header(PieChart& chart, std::string_view rest)
{
    rest = trim(rest);
    if (starts_with_word(rest, "showData")) {
        chart.show_data = true;
        rest = trim(rest.substr(8));
    }
    if (starts_with_word(rest, "title"))
        chart.title = std::string(trim(rest.substr(5)));
}

std::string format_value(double value)
{
    auto text = number(value);
    return text;
}

} // namespace

tl::expected<PieChart, ParseError> parse_pie_chart(const std::vector<SourceLine>& lines)
{
    PieChart chart;
    // Needs at least one line whose text begins with the three letters of "pie"; detect_kind has
    // checked this on the way from layout_diagram.
    read_header(chart, lines.front().text.substr(3));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto& line = lines[i];
        const auto text = line.text;
        if (starts_with_word(text, "title")) {
            chart.title = std::string(trim(text.substr(5)));
            continue;
        }
        if (starts_with_word(text, "showData")) {
            chart.show_data = true;
            continue;
        }
        if (!text.starts_with("\""))
            return tl::unexpected(error_at(line, 0, "Expected a quoted slice label such as \"\\\"Dogs\\\" : 42\""));
        // The next quote ends the label, with no escape for a quote inside it.
        const auto close = text.find('"', 1);
        if (close == std::string_view::npos)
            return tl::unexpected(error_at(line, 0, "Unclosed quote in the slice label"));
        const auto after = trim(text.substr(close + 1));
        if (!after.starts_with(":"))
            return tl::unexpected(error_at(line, close + 1, "Expected \":\" and the slice value"));
        const auto value_text = trim(after.substr(1));
        double value = 0;
        const auto [end, ec] = std::from_chars(value_text.data(), value_text.data() + value_text.size(), value);
        // The pointer difference gives the column for the error, so value_text must remain a view
        // into the line's own text.
        const auto offset = static_cast<std::size_t>(value_text.data() - text.data());
        // from_chars may stop early, as in "42abc", and it also accepts "inf" and "nan", so the
        // end position and finiteness are tested too.
        if (ec != std::errc() || end != value_text.data() + value_text.size() || !std::isfinite(value))
            return tl::unexpected(
                error_at(line, offset, "Expected a number, found \"" + std::string(value_text) + "\""));
        if (value < 0)
            return tl::unexpected(error_at(line, offset, "Slice values must not be negative"));
        chart.slices.push_back(PieSlice{std::string(text.substr(1, close - 1)), value});
    }
    return chart;
}

tl::expected<Scene, std::string> layout_pie_chart(const PieChart& chart, const Theme& theme)
{
    const double font = theme.font_size;
    double total = 0;
    for (const auto& slice : chart.slices)
        total += slice.value;
    Scene scene;
    double top = margin;
    if (!chart.title.empty()) {
        top += line_height(font * 1.3) + 10;
    }
    const Point center{margin + radius, top + radius};
    scene.add(EllipseShape{center, radius + 1, radius + 1, Paint{"none", theme.node_stroke, 1, {}}});
    // Starts at twelve o'clock. As y grows downwards, increasing angles run clockwise: values 1
    // and 3 give a first wedge from -90 to 0 degrees.
    double angle = -std::numbers::pi / 2;
    for (std::size_t i = 0; i < chart.slices.size(); ++i) {
        const auto& slice = chart.slices[i];
        // A zero slice draws no wedge but still gets a legend row. If the total is zero, only the
        // outline circle is left.
        if (total <= 0 || slice.value <= 0)
            continue;
        const double share = slice.value / total;
        const double end = angle + share * 2 * std::numbers::pi;
        // The index counts skipped slices as well, so the color matches the one in the legend
        // loop. The theme's series must not be empty, or the modulo divides by zero.
        const Paint paint{theme.series[i % theme.series.size()], theme.background, 1.5, {}};
        // A wedge covering the whole circle would show its two straight sides as a line from the
        // center, so a plain circle is drawn.
        if (share >= 0.9999) {
            scene.add(EllipseShape{center, radius, radius, paint});
        } else {
            PathBuilder path;
            path.move_to(center)
                .line_to({center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)})
                .arc(center, radius, angle, end)
                .close();
            scene.add(PathShape{path.str(), paint});
        }
        // At 3 percent a wedge is only about 20 pixels wide at the label's distance of 105 pixels;
        // narrower ones get no percentage.
        if (share >= 0.03) {
            const double middle = (angle + end) / 2;
            const Point at{center.x + radius * 0.7 * std::cos(middle), center.y + radius * 0.7 * std::sin(middle)};
            // Rounds to one decimal: a share of 1/3 becomes 333, then 33.3.
            scene.add(
                TextShape{at, {number(std::round(share * 1000) / 10) + "%"}, Anchor::Middle, font * 0.9, "#FFFFFF"});
        }
        angle = end;
    }
    // Legend.
    const double legend_x = center.x + radius + 30;
    const double row = std::max(line_height(font), 20.0) + 4;
    double legend_width = 0;
    double y = center.y - row * static_cast<double>(chart.slices.size()) / 2;
    for (std::size_t i = 0; i < chart.slices.size(); ++i) {
        const auto& slice = chart.slices[i];
        const std::string label = chart.show_data ? slice.label + " [" + format_value(slice.value) + "]" : slice.label;
        const Box swatch{legend_x, y + (row - 16) / 2, 16, 16};
        scene.add(RectShape{swatch, 2, Paint{theme.series[i % theme.series.size()], "none", 1, {}}});
        scene.add(TextShape{{legend_x + 24, y + row / 2}, {label}, Anchor::Start});
        // The 24 pixels are the 16 pixel swatch and a gap of 8 before the text.
        const double width = text_width(label, font);
        scene.node_boxes.push_back(Box{legend_x, y, 24 + width, row});
        legend_width = std::max(legend_width, 24 + width);
        y += row;
    }
    scene.width = legend_x + legend_width + margin;
    scene.height = std::max(center.y + radius + margin, y + margin);
    if (!chart.title.empty()) {
        // The canvas is widened for a long title before the title is centered on it.
        scene.width = std::max(scene.width, text_width(chart.title, font * 1.3) + 2 * margin);
        scene.add(TextShape{{scene.width / 2, margin + line_height(font * 1.3) / 2}, {chart.title}, Anchor::Middle,
            font * 1.3, {}, true});
    }
    return scene;
}

} // namespace scrivlet::mermaid
