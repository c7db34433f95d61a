// Opens generated files in the read-only large view and reports, per size:
// the time from installing the file to its first painted screen, the time
// until the line index is built, the paint time of a screen at random rows
// once indexed (median and worst, chunks decoded on demand), and the time of
// a search for a line that occurs once. For files of one line without a
// break (a minified dump, a joined log), one past the limit of a whole
// decode and one below it: the time until row 1 shows text, how many
// characters it shows, and the peak memory of opening, indexing and
// painting it. `--long-lines` runs only those.

#include "bench/common/log_text.h"
#include "bench/common/peak_memory.h"
#include "bench/common/reference_runs.h"
#include "src/document/large_view/large_file_view.h"
#include "src/document/large_view/large_view_model.h"
#include "src/io/large_file/large_file.h"
#include "src/io/large_file/ops.h"
#include "src/kit/executor.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace scrivlet;
using bench::peak_rss_mib;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

fs::path write_sample(const fs::path& folder, std::uint64_t size)
{
    fs::path path = folder / ("sample-" + std::to_string(size / MiB) + ".log");
    std::ofstream out(path, std::ios::binary);
    std::string block;
    char line[64];
    std::uint64_t written = 0;
    for (std::uint64_t n = 0; written < size; ++n) {
        const int length = std::snprintf(line, sizeof line, "%010llu INFO request served in %llu ms\n",
            static_cast<unsigned long long>(n), static_cast<unsigned long long>(n % 997));
        block.append(line, static_cast<std::size_t>(length));
        written += static_cast<std::uint64_t>(length);
        if (block.size() > MiB) {
            out << block;
            block.clear();
        }
    }
    out << block;
    return path;
}

double elapsed_ms(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

template <typename Done>
void run_until(Done done)
{
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void measure(const fs::path& folder, std::uint64_t size)
{
    const fs::path path = write_sample(folder, size);
    const std::string suffix = "_" + std::to_string(size / MiB) + "mib";
    large_view::LargeViewModel document;
    large_view::LargeFileView view(document);
    view.resize(1000, 870);
    view.show();

    QElapsedTimer timer;
    timer.start();
    auto mapped = large_file::MappedFile::open(path);
    if (!mapped) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return;
    }
    document.install(std::make_shared<large_file::SharedLargeFile>(std::move(*mapped)));
    view.rows()->grab();
    std::printf("first_screen%s: %.2f ms\n", suffix.c_str(), elapsed_ms(timer));
    run_until([&] { return document.index_ready(); });
    std::printf("index_ready%s: %.2f ms\n", suffix.c_str(), elapsed_ms(timer));

    std::mt19937_64 random(42);
    std::vector<double> paints;
    for (int i = 0; i < 50; ++i) {
        document.scroll_to_row(random() % document.line_count());
        QElapsedTimer paint;
        paint.start();
        view.rows()->grab();
        paints.push_back(elapsed_ms(paint));
    }
    std::sort(paints.begin(), paints.end());
    std::printf("paint_random_row_median%s: %.3f ms\n", suffix.c_str(), paints[paints.size() / 2]);
    std::printf("paint_random_row_worst%s: %.3f ms\n", suffix.c_str(), paints.back());

    document.toggle_search_bar();
    timer.restart();
    document.set_search_text(QStringLiteral("0000424242 INFO"));
    run_until([&] { return !document.search_running(); });
    std::printf("search_one_match%s: %.2f ms\n", suffix.c_str(), elapsed_ms(timer));
    scrivlet::kit::wait_for_background_work();
}

// One line of `size` bytes of prose, CJK text included, without a break.
fs::path write_long_line(const fs::path& folder, std::uint64_t size)
{
    fs::path path = folder / ("long-line-" + std::to_string(size / MiB) + ".txt");
    std::string block;
    for (int i = 0; block.size() < MiB; ++i)
        block += "{\"id\":" + std::to_string(i) + ",\"name\":\"项目名称\",\"tags\":[\"a\",\"b\"]},";
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t written = 0; written < size; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - written)));
    return path;
}

void measure_long_line(const fs::path& folder, std::uint64_t size)
{
    const fs::path path = write_long_line(folder, size);
    const std::string suffix = "_" + std::to_string(size / MiB) + "mib";
    {
        large_view::LargeViewModel document;
        large_view::LargeFileView view(document);
        view.resize(1000, 870);
        view.show();
        scrivlet::bench::reset_peak_rss();
        QElapsedTimer timer;
        timer.start();
        auto mapped = large_file::MappedFile::open(path);
        if (!mapped) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            return;
        }
        document.install(std::make_shared<large_file::SharedLargeFile>(std::move(*mapped)));
        // Row 1 is read by a job, before the index and again after it.
        const auto rows_read = [&] {
            view.rows()->grab();
            return view.rows()->frame().lines.has_value();
        };
        run_until([&] { return rows_read() || timer.elapsed() > 120'000; });
        run_until([&] { return document.index_ready() || timer.elapsed() > 120'000; });
        run_until([&] { return rows_read() || timer.elapsed() > 120'000; });
        std::printf("long_line_row1_read%s: %.2f ms\n", suffix.c_str(), elapsed_ms(timer));
        const auto& lines = view.rows()->frame().lines;
        const qsizetype shown = lines && !lines->empty() ? lines->front().size() : 0;
        std::printf("long_line_row1_chars%s: %lld chars\n", suffix.c_str(), static_cast<long long>(shown));
        std::printf("long_line_peak_rss%s: %.1f MiB\n", suffix.c_str(), peak_rss_mib());
        scrivlet::kit::wait_for_background_work();
    }
    fs::remove(path);
}

// The write-back road as the window runs it: the file opened and indexed in
// the view, the sort started from the document, done when the view has
// installed the rewritten file. Against the same job run directly.
void measure_sort_road(const fs::path& folder, std::uint64_t size)
{
    const std::string suffix = "_" + std::to_string(size / MiB) + "mib";
    const fs::path path = folder / "window-sort.log";
    scrivlet::bench::write_log_file(path, size, 34);
    {
        large_view::LargeViewModel document;
        large_view::LargeFileView view(document);
        view.resize(1000, 870);
        view.show();
        bool opened = false;
        document.open(path, [&](auto) { opened = true; });
        run_until([&] { return opened && document.index_ready(); });
        std::ofstream("/proc/self/clear_refs") << "5";
        const auto before = document.file();
        QElapsedTimer timer;
        timer.start();
        document.start_stream_op(path, large_file::StreamOp::SortLines, {}, {});
        run_until([&] { return document.file() != before; });
        std::printf("window_sort%s: %.2f s\n", suffix.c_str(), elapsed_ms(timer) / 1e3);
        std::printf("window_sort_peak_rss%s: %.1f MiB\n", suffix.c_str(), peak_rss_mib());
        scrivlet::kit::wait_for_background_work();
    }
    scrivlet::bench::write_log_file(path, size, 34);
    std::ofstream("/proc/self/clear_refs") << "5";
    QElapsedTimer timer;
    timer.start();
    std::thread([&] {
        if (large_file::run_stream_op({path, {}, {}, {}, large_file::StreamOp::SortLines}))
            std::printf("direct_sort%s: %.2f s\n", suffix.c_str(), elapsed_ms(timer) / 1e3);
    }).join();
    std::printf("direct_sort_peak_rss%s: %.1f MiB\n", suffix.c_str(), peak_rss_mib());
    fs::remove(path);
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool long_lines_only = argc > 1 && std::strcmp(argv[1], "--long-lines") == 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path folder = fs::temp_directory_path() / ("scrivlet-bench-large-view-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::printf("load_average_start: %.2f\n", scrivlet::bench::load_average());
    for (const std::uint64_t size :
        quick ? std::vector<std::uint64_t>{40 * MiB} : std::vector<std::uint64_t>{300 * MiB, 200 * MiB})
        measure_long_line(folder, size);
    if (!long_lines_only) {
        for (const std::uint64_t size :
            quick ? std::vector<std::uint64_t>{25 * MiB} : std::vector<std::uint64_t>{25 * MiB, 400 * MiB})
            measure(folder, size);
        measure_sort_road(folder, quick ? 25 * MiB : 400 * MiB);
    }
    std::printf("load_average_end: %.2f\n", scrivlet::bench::load_average());
    fs::remove_all(folder);
    return 0;
}
