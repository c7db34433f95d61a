// Per-key work of the large editor on a big file, in-process: page builds,
// viewport layouts, and typed keys with what the window does after each
// (the input method's queries and the layout for the repaint), on a
// generated application log with the caret at its start, middle and end,
// and what each key adds by handing a snapshot to the recovery writer as the
// document view does.
// Prints "name: value unit" lines; --quick uses a smaller file and fewer
// keys. The real window's key-to-repaint figures come from
// `bench_typing --large-editor`.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "bench/common/log_text.h"
#include "engine/recovery/recovery_point.h"
#include "engine/storage/engine_document.h"
#include "src/document/large_editor/input/input_method_adapter.h"
#include "src/document/large_editor/large_editor.h"

namespace {

using Clock = std::chrono::steady_clock;
using scrivlet::large_editor::InputMethodAdapter;
using scrivlet::large_editor::LargeEditor;

double microseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

template <class Work>
double microseconds_per_round(int rounds, Work work)
{
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        work(i);
    return microseconds_since(start) / rounds;
}

void print_spread(const std::string& name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%s_median: %.1f us\n", name.c_str(), times[times.size() / 2]);
    std::printf("%s_worst: %.1f us\n", name.c_str(), times.back());
}

// One key as the window handles it: the edit, the input method's queries
// and the layout of the visible rows for the repaint.
double type_key(LargeEditor& editor, InputMethodAdapter& input_method, const QRectF& area, char key)
{
    const auto start = Clock::now();
    (void)editor.replace_text_in_range(std::nullopt, std::string(1, key));
    (void)input_method.answer(Qt::ImCursorRectangle, area);
    (void)editor.session().cursor_page();
    (void)editor.layout_viewport(area);
    return microseconds_since(start);
}

void bench_file(const std::filesystem::path& path, const std::filesystem::path& recovery_folder, int rounds, int keys)
{
    using namespace scrivlet::engine;
    auto opened = RecoveryPoint::open(path, recovery_folder);
    if (!opened) {
        std::fprintf(stderr, "open failed\n");
        return;
    }
    LargeEditor editor(std::move(opened->document), false);
    InputMethodAdapter input_method(&editor);
    editor.set_focused(true);
    const std::uint64_t length = editor.session().text().document().length();

    const double page = microseconds_per_round(rounds, [&](int i) {
        editor.invalidate_layout();
        (void)editor.session().pages().page_at(length / 2 + static_cast<std::uint64_t>(i) * 40000 % (length / 4));
    });
    std::printf("page_build: %.1f us\n", page);

    const QRectF area(0, 0, 1200, 900);
    const double layout = microseconds_per_round(rounds, [&](int i) {
        editor.move_cursor_to(static_cast<std::uint64_t>(i) * 9973 % length / 2, false);
        (void)editor.viewport().layout(area);
    });
    std::printf("layout_39_rows: %.1f us\n", layout);

    const std::string typed = "the quick brown fox jumps over the lazy dog ";
    for (const auto& [place, offset] :
        {std::pair{"start", std::uint64_t(0)}, std::pair{"middle", length / 2}, std::pair{"end", length}}) {
        const std::uint64_t at = editor.session()
                                     .pages()
                                     .snap(std::min(offset, editor.session().text().document().length()), true)
                                     .value_or(0);
        editor.move_cursor_to(at, false);
        (void)editor.layout_viewport(area);
        std::vector<double> times;
        std::vector<double> posts;
        for (int k = 0; k < keys; ++k) {
            times.push_back(type_key(editor, input_method, area, typed[std::size_t(k) % typed.size()]));
            const auto start = Clock::now();
            DeltaJobSlot::post(opened->handle, editor.session().text().document().snapshot(), JobFlag::AfterQuiet);
            posts.push_back(microseconds_since(start));
        }
        print_spread(std::string("type_key_") + place, times);
        print_spread(std::string("checkpoint_post_") + place, posts);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::uint64_t size = quick ? 64ull << 20 : 1ull << 30;
    const int rounds = quick ? 50 : 400;
    const int keys = quick ? 100 : 400;
    const auto folder = std::filesystem::temp_directory_path() / "bench-large-editor";
    std::filesystem::create_directories(folder);
    const auto path = folder / "app.log";
    std::printf("file_size: %llu MiB\n", static_cast<unsigned long long>(size >> 20));
    if (!scrivlet::bench::write_log_file(path, size, 11)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    bench_file(path, folder / "recovery", rounds, keys);
    std::filesystem::remove_all(folder);
    return 0;
}
