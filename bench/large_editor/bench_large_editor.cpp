// Prints "name: value unit" lines; --quick uses a smaller file and fewer rounds.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <QGuiApplication>

#include "engine/storage/engine_document.h"
#include "src/document/large_editor/large_editor.h"

namespace {

using Clock = std::chrono::steady_clock;
using scrivlet::large_editor::LargeEditor;

template <class Work>
double microseconds_per_round(int rounds, Work work)
{
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        work(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

std::filesystem::path write_text(const std::filesystem::path& folder, std::uint64_t size, bool cjk)
{
    const std::filesystem::path path = folder / (cjk ? "cjk.txt" : "ascii.txt");
    std::ofstream out(path, std::ios::binary);
    const std::string line = cjk ? "中文字符的一行文本，包含标点。\n" : "an ordinary line of ascii text, seventy bytes or so in length.\n";
    for (std::uint64_t written = 0; written < size; written += line.size())
        out << line;
    return path;
}

void bench_file(const std::filesystem::path& path, const char* name, int rounds)
{
    auto document = scrivlet::engine::open_engine_storage(path);
    if (!document) {
        std::fprintf(stderr, "open failed: %s\n", document.error().message().c_str());
        return;
    }
    LargeEditor editor(std::move(*document), false);
    const std::uint64_t length = editor.document_length();

    const double page = microseconds_per_round(rounds, [&](int i) {
        editor.invalidate_layout();
        (void)editor.page_at(length / 2 + static_cast<std::uint64_t>(i) * 40000 % (length / 4));
    });
    std::printf("page_build_%s: %.1f us\n", name, page);

    const QRectF area(0, 0, 1200, 900);
    const double layout = microseconds_per_round(rounds, [&](int i) {
        editor.move_cursor_to(static_cast<std::uint64_t>(i) * 9973 % length / 2, false);
        (void)editor.layout_lines(area);
    });
    std::printf("layout_39_rows_%s: %.1f us\n", name, layout);

    editor.move_cursor_to(length / 2, false);
    (void)editor.snap(length / 2, true);
    const double typing = microseconds_per_round(rounds, [&](int) {
        (void)editor.replace_text_in_range(std::nullopt, "x");
        (void)editor.layout_lines(area);
    });
    std::printf("type_and_layout_%s: %.1f us\n", name, typing);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::uint64_t size = quick ? 8ull << 20 : 256ull << 20;
    const int rounds = quick ? 50 : 400;
    const auto folder = std::filesystem::temp_directory_path() / "bench-large-editor";
    std::filesystem::create_directories(folder);
    std::printf("file_size: %llu MiB\n", static_cast<unsigned long long>(size >> 20));
    bench_file(write_text(folder, size, false), "ascii", rounds);
    bench_file(write_text(folder, size, true), "cjk", rounds);
    std::filesystem::remove_all(folder);
    return 0;
}
