// Parse, cascade, build and layout of an HTML page: the work of one
// preview refresh. Prints "name: value unit" lines; --quick runs briefly.
// With --file PATH (repeatable) it opens each file in the preview pane
// instead and reports the time until the pane shows it, the UI thread's
// longest stall meanwhile and while scrolling to the end, and the peak
// resident memory.

#include "bench/preview_html/sample_page.h"
#include "src/kit/canvas/canvas_layout.h"
#include "src/kit/theme_registry.h"
#include "src/markup/html/html_parser.h"
#include "src/preview/html_pane/html_element_builder.h"
#include "src/preview/html_pane/html_preview_pane.h"

#include "src/document/text_document.h"
#include "src/io/file/read_text_file.h"
#include "src/kit/canvas/canvas_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Averages over the runs: 40 runs that take 1000 microseconds together give 25. `runs` must be
// above zero, since it is the divisor. Whatever the work overwrites is freed inside the measured
// time as well.
template <typename Work>
double microseconds_per_run(int runs, Work work)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        work();
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / runs;
}

// The longest time the event loop stayed away: a zero-delay timer notes
// every gap between its runs.
class StallWatch {
public:
    // The watch starts on construction, so the scope it lives in sets the span it measures. The
    // callback holds `this`, but the timer is a member, so the connection ends with the object.
    StallWatch()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            // A gap is noted only when the next tick arrives, so the event loop must keep turning.
            // Ticks at 2, 5 and 45 ms leave a worst gap of 40 ms.
            worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    double worst_ms() const { return static_cast<double>(worst_) / 1e6; }

private:
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
    QTimer timer_;
};

// Runs the event loop until `done`; the milliseconds it took, or -1 after a minute.
double run_until(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The limit is checked between event rounds, after `done`, so a condition that turns true
        // in the last round still counts as success.
        if (timer.elapsed() > 60'000)
            return -1;
        // Handles pending events for at most about 5 ms, so `done` is asked again often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Reads the high-water mark the Linux kernel keeps for the whole process. It never falls between
// files, so a later file's figure includes the peak of the earlier ones. Without procfs the stream
// fails to open and the result is 0.
double peak_resident_mib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The 6 is the length of the label. `atof` skips the blanks after it and stops at the
        // unit: 204800 kB gives 200.0.
        if (line.starts_with("VmHWM:"))
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// The parse, build and first layout of the page alone, each timed once.
void measure_stages(const std::string& name, const std::string& text)
{
    using namespace scrivlet;
    // Declared outside the lambdas because each stage works on what the one before it left: the
    // build reads this document, and the layout reads `root`.
    html::HtmlDocument document;
    const double parse = microseconds_per_run(1, [&] { document = html::parse_html(text); });
    std::unique_ptr<kit::canvas::Element> root;
    const double build = microseconds_per_run(1, [&] {
        root = preview::render_html_document({document, 15.0F, preview::current_html_theme(), nullptr});
    });
    const double layout = microseconds_per_run(1, [&] {
        kit::canvas::layout_tree(*root, 1000.0F, nullptr, kit::canvas::Band{0.0F, 2400.0F});
    });
    // The stages are timed in microseconds, so dividing by 1e3 gives milliseconds.
    std::printf("parse_%s: %.1f ms\nbuild_%s: %.1f ms\nfirst_layout_%s: %.1f ms\n", name.c_str(), parse / 1e3,
        name.c_str(), build / 1e3, name.c_str(), layout / 1e3);
}

void measure_file(const std::filesystem::path& path)
{
    using namespace scrivlet;
    const std::string name = path.filename().string();
    auto loaded = read_text_file(path);
    if (!loaded) {
        std::fprintf(stderr, "%s: cannot read\n", name.c_str());
        return;
    }
    {
        // The stages take the raw bytes of the file, read separately from `loaded`, which serves
        // the document below.
        std::ifstream in(path, std::ios::binary);
        measure_stages(name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    DocumentSource source;
    // Only a pointer is passed on, so `loaded` is declared before the document and outlives it.
    source.loaded = &*loaded;
    source.mode = ViewMode::Preview;
    TextDocument document(std::move(source));
    // Declared after the document, so it is destroyed first and takes its child pane, which was
    // built on that document, with it.
    QWidget window;
    window.resize(1000, 800);
    auto* pane = new preview::HtmlPreviewPane(document, &window);
    pane->setGeometry(0, 0, 1000, 800);
    window.show();
    {
        StallWatch stalls;
        // Waits for both the parsed tree and the pane. A timeout is printed as -1.0.
        const double shown = run_until([&] { return document.html_tree() && pane->is_current(); });
        std::printf(
            "open_%s: %.1f ms\nopen_max_stall_%s: %.1f ms\n", name.c_str(), shown, name.c_str(), stalls.worst_ms());
    }
    {
        StallWatch stalls;
        QScrollBar* bar = pane->canvas()->verticalScrollBar();
        for (int step = 1; step <= 10; ++step) {
            // The maximum is read anew at each step, as it may change while scrolling. With a
            // maximum of 5000, step 3 goes to 1500.
            bar->setValue(bar->maximum() * step / 10);
            int turns = 0;
            // The condition turns true on its 21st call, so 20 rounds of events run at each
            // position.
            run_until([&turns] { return ++turns > 20; });
        }
        std::printf("scroll_max_stall_%s: %.1f ms\n", name.c_str(), stalls.worst_ms());
    }
    std::printf("peak_rss_%s: %.1f MB\n", name.c_str(), peak_resident_mib());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // Must come before the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    using namespace scrivlet;
    std::vector<std::filesystem::path> files;
    // Stopping one short of the end guarantees that a path follows each `--file`.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--file") == 0)
            files.emplace_back(argv[++i]);
    }
    for (const auto& file : files)
        measure_file(file);
    if (!files.empty())
        return 0;

    const std::string page = bench::sample_html_page();
    // A long page: the body's content repeated.
    std::string body;
    // Skips the 6 characters of the tag itself, so the repeated part holds only the body's
    // content.
    const auto start = page.find("<body>") + 6;
    const auto end = page.find("</body>");
    for (int i = 0; i < 50; ++i)
        body += page.substr(start, end - start);
    // The copies share one head and one body, so the style sheet appears once while `id="footer"`
    // appears 50 times.
    const std::string long_page = page.substr(0, start) + body + page.substr(end);
    const int runs = quick ? 5 : 40;

    const auto theme = preview::current_html_theme();
    for (const auto& [name, text] : {std::pair{"sample", &page}, std::pair{"sample_x50", &long_page}}) {
        html::HtmlDocument document;
        // Each run replaces the previous document, and the last one is the input of every build
        // below.
        const double parse = microseconds_per_run(runs, [&] { document = html::parse_html(*text); });
        std::unique_ptr<kit::canvas::Element> root;
        const double build = microseconds_per_run(runs, [&] {
            root = preview::render_html_document({document, 15.0F, theme, nullptr});
        });
        // All runs lay out the one tree left by the last build, so building is not part of this
        // figure.
        const double layout = microseconds_per_run(runs, [&] { kit::canvas::layout_tree(*root, 640.0F, nullptr); });
        std::printf("parse_%s: %.1f us\n", name, parse);
        std::printf("build_%s: %.1f us\n", name, build);
        std::printf("layout_%s: %.1f us\n", name, layout);
    }
    return 0;
}
