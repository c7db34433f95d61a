// Render times per diagram kind: SVG (parse, layout, write) and PNG
// (rasterise and encode). Prints "name: value unit" lines.
//   bench_mermaid [--quick]

#include "libs/mermaid/mermaid.h"
#include "src/preview/mermaid/svg_rasterizer.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace scrivlet;

namespace {

// The node labels mix Chinese and Latin characters, so the timing covers text of both scripts.
std::string flowchart_30()
{
    std::string s = "flowchart TD\n";
    for (int i = 0; i < 30; ++i) {
        s += "  n" + std::to_string(i) + "[节点 " + std::to_string(i) + " step]";
        if (i > 0)
            s += " --> n" + std::to_string((i * 7) % i);
        s += "\n";
    }
    // These labelled edges run from the lowest numbers to the highest: i = 0 joins n0 to n29 and i
    // = 9 joins n9 to n20, so no node is met twice here.
    for (int i = 0; i < 10; ++i)
        s += "  n" + std::to_string(i) + " -->|label " + std::to_string(i) + "| n" + std::to_string(29 - i) + "\n";
    return s;
}

// Each message goes from one participant to the next and wraps round, so i = 3 goes from D to A.
// Odd messages use the dashed arrow, even ones the solid one, and the note lands after the message
// numbered 8.
std::string sequence_20()
{
    std::string s = "sequenceDiagram\n  participant A as Alice\n  participant B as Bob\n  participant C as Carol\n"
                    "  participant D as Dave\n  autonumber\n";
    const char* names = "ABCD";
    for (int i = 0; i < 20; ++i) {
        s += std::string("  ") + names[i % 4] + (i % 2 ? "-->>" : "->>") + names[(i + 1) % 4] + ": message number "
            + std::to_string(i) + "\n";
        if (i == 8)
            s += "  Note over B,C: halfway\n";
    }
    return s;
}

// The name starts the sample's two output lines, with _svg or _png added to it, so changing it
// renames the figures.
struct Sample {
    std::string name;
    std::string source;
};

std::vector<Sample> samples()
{
    return {
        {"flowchart_30_nodes", flowchart_30()},
        {"sequence_20_messages", sequence_20()},
        {"class",
            "classDiagram\n  Animal <|-- Duck\n  Animal <|-- Fish\n  Animal : +int age\n  Animal: +isMammal() bool\n"
            "  class Duck{\n    +String beakColor\n    +swim()\n  }\n  class Fish{\n    -int sizeInFeet\n    "
            "-canEat()\n  }\n"},
        {"state",
            "stateDiagram-v2\n  [*] --> Still\n  Still --> Moving\n  Moving --> Still\n  Moving --> Crash\n"
            "  state Crash {\n    [*] --> Broken\n    Broken --> [*]\n  }\n  Crash --> [*]\n"},
        {"er",
            "erDiagram\n  CUSTOMER ||--o{ ORDER : places\n  ORDER ||--|{ LINE-ITEM : contains\n"
            "  CUSTOMER {\n    string name PK\n    string email\n  }\n"},
        {"pie", "pie title Pets\n  \"Dogs\" : 386\n  \"Cats\" : 85\n  \"Rats\" : 15\n"},
        {"gantt",
            "gantt\n  dateFormat YYYY-MM-DD\n  title Plan\n  section A\n  Task one :a1, 2024-01-01, 30d\n"
            "  Task two :after a1, 20d\n  section B\n  Task three :2024-01-12, 12d\n"},
    };
}

// Calls `line` with 0 up to count - 1 and joins the results as they are, so each result has to
// bring its own line break.
std::string lines(int count, const std::function<std::string(int)>& line)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line(i);
    return text;
}

// Diagrams at the size limits: the longest a layout the preview starts may
// take. Timed once each, they take seconds.
std::vector<Sample> largest_samples()
{
    const auto n = [](int i) { return std::to_string(i); };
    // The multipliers spread the links over the whole diagram while keeping the text the same on
    // every run. In the flowchart i = 0 gives N0 --> N11, and i = 1000 gives the same edge again,
    // so 1000 distinct edges appear twice each. In the class diagram 7 and 1000 share no factor,
    // so every class is the child exactly once, and none is its own parent. Pie values run from 1
    // to 1000, task lengths from 1 to 30 days.
    return {
        {"largest_flowchart",
            "flowchart TD\n"
                + lines(2000, [&](int i) { return "  N" + n(i % 1000) + " --> N" + n((i * 37 + 11) % 1000) + "\n"; })},
        {"largest_sequence",
            "sequenceDiagram\n"
                + lines(2000, [&](int i) { return "  A" + n(i % 20) + "->>A" + n((i + 3) % 20) + ": m\n"; })},
        {"largest_class",
            "classDiagram\n"
                + lines(1000, [&](int i) { return "  C" + n(i) + " <|-- C" + n((i * 7 + 1) % 1000) + "\n"; })},
        {"largest_pie", "pie\n" + lines(1000, [&](int i) { return "  \"s" + n(i) + "\" : " + n(i + 1) + "\n"; })},
        {"largest_gantt",
            "gantt\n  dateFormat YYYY-MM-DD\n"
                + lines(1000, [&](int i) { return "  t" + n(i) + " : 2024-01-01, " + n(i % 30 + 1) + "d\n"; })},
    };
}

// There is no warm-up, so the figure includes whatever a first call costs.
double milliseconds_once(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The clock is read after every run and the budget checked only then, so at least one run is
// counted and the last may overrun. With a budget of 2 s and runs of 0.7 s, the loop ends after
// three runs at 2.1 s and returns 700 ms.
double milliseconds_per_run(const std::function<void()>& run, double budget_seconds)
{
    using clock = std::chrono::steady_clock;
    run(); // warm-up
    int runs = 0;
    const auto start = clock::now();
    auto now = start;
    do {
        run();
        ++runs;
        now = clock::now();
    } while (std::chrono::duration<double>(now - start).count() < budget_seconds);
    return std::chrono::duration<double, std::milli>(now - start).count() / runs;
}

} // namespace

// The flag counts only as the first argument. A diagram that fails to render ends the program with
// 1, leaving the later samples untimed.
int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const double budget = quick ? 0.2 : 2.0;
    for (const auto& sample : samples()) {
        const auto& theme = mermaid::dark_theme();
        // This untimed render catches a bad sample before any timing starts, and supplies the SVG
        // that the PNG runs below rasterise.
        const auto svg = mermaid::render_svg(sample.source, theme);
        if (!svg) {
            std::cerr << sample.name << ": " << svg.error() << "\n";
            return 1;
        }
        // The budget is spent twice per sample, once here and once for the PNG, so the seven
        // samples take at least 28 s in full and 2.8 s with the quick budget.
        const double svg_ms = milliseconds_per_run([&] { (void)mermaid::render_svg(sample.source, theme); }, budget);
        const double png_ms = milliseconds_per_run(
            [&] {
                (void)preview::rasterize_svg_to_png({svg->svg, theme.background, svg->width, svg->height});
            },
            budget);
        std::cout << sample.name << "_svg: " << svg_ms << " ms\n";
        std::cout << sample.name << "_png: " << png_ms << " ms\n";
    }
    if (quick)
        return 0;
    for (const auto& sample : largest_samples()) {
        const auto& theme = mermaid::light_theme();
        // Declared outside the timed call because that single render also has to supply the error
        // check and the input for the PNG.
        tl::expected<mermaid::SvgDiagram, std::string> svg;
        const double svg_ms = milliseconds_once([&] { svg = mermaid::render_svg(sample.source, theme); });
        if (!svg) {
            std::cerr << sample.name << ": " << svg.error() << "\n";
            return 1;
        }
        const double png_ms = milliseconds_once([&] {
            (void)preview::rasterize_svg_to_png({svg->svg, theme.background, svg->width, svg->height});
        });
        std::cout << sample.name << "_svg: " << svg_ms << " ms\n";
        std::cout << sample.name << "_png: " << png_ms << " ms\n";
    }
    return 0;
}
