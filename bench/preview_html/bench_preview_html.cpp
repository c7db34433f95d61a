// Parse, cascade, build and layout of an HTML page: the work of one
// preview refresh. Prints "name: value unit" lines; --quick runs briefly.

#include "bench/preview_html/sample_page.h"
#include "src/kit/canvas/canvas_layout.h"
#include "src/kit/theme_registry.h"
#include "src/markup/html/html_parser.h"
#include "src/preview/html_pane/html_element_builder.h"
#include "src/preview/html_pane/html_preview_pane.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

template <typename Work>
double microseconds_per_run(int runs, Work work)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        work();
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / runs;
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using namespace scrivlet;

    const std::string page = bench::sample_html_page();
    // A long page: the body's content repeated.
    std::string body;
    const auto start = page.find("<body>") + 6;
    const auto end = page.find("</body>");
    for (int i = 0; i < 50; ++i)
        body += page.substr(start, end - start);
    const std::string long_page = page.substr(0, start) + body + page.substr(end);
    const int runs = quick ? 5 : 40;

    const auto theme = preview::current_html_theme();
    for (const auto& [name, text] : {std::pair{"sample", &page}, std::pair{"sample_x50", &long_page}}) {
        html::HtmlDocument document;
        const double parse = microseconds_per_run(runs, [&] { document = html::parse_html(*text); });
        std::unique_ptr<kit::canvas::Element> root;
        const double build = microseconds_per_run(runs, [&] {
            root = preview::render_html_document({document, 15.0F, theme, nullptr});
        });
        const double layout = microseconds_per_run(runs, [&] { kit::canvas::layout_tree(*root, 640.0F, nullptr); });
        std::printf("parse_%s: %.1f us\n", name, parse);
        std::printf("build_%s: %.1f us\n", name, build);
        std::printf("layout_%s: %.1f us\n", name, layout);
    }
    return 0;
}
