// Per-key work of the large editor on a big file, in-process: page builds,
// viewport layouts, and typed keys with what the window does after each
// (the input method's queries and the layout for the repaint), on a
// generated application log with the caret at its start, middle and end,
// and what each key adds by handing a snapshot to the recovery writer as the
// document view does.
// With the bulk bar open on a search, the same keys, each following the
// bar's matches; and the bar's replace-all of a frequent word, whose time
// and peak memory stand beside `sed` on the same file in the same run.
// Prints "name: value unit" lines; --quick uses a smaller file and fewer
// keys; --replace-only runs the replace-all alone on the file as written,
// --replace-rounds N that many times in turn with `sed`. The real window's key-to-repaint figures come from
// `bench_typing --large-editor`.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <QGuiApplication>

#include "bench/common/log_text.h"
#include "bench/common/peak_memory.h"
#include "bench/common/reference_runs.h"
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

using scrivlet::large_editor::BulkOperation;

// Runs one bulk job to its end on this thread and hands its result to the
// session, as the bar's task does.
scrivlet::large_editor::BulkResult run_bar_job(LargeEditor& editor, BulkOperation operation)
{
    auto& session = editor.session();
    auto job = session.start_bulk_job(std::move(operation), "bench");
    auto outcome = scrivlet::large_editor::run_bulk_operation(session.text().document().snapshot(), job->operation, {});
    return session.take_bulk_result(std::move(outcome), *job);
}

// Keys typed with the bar open on `query`, at the text's start and middle;
// each edit moves the bar's matches or searches the text around it.
void bench_keys_with_bar(LargeEditor& editor, InputMethodAdapter& input_method, const QRectF& area, int keys,
    const std::string& name, const std::string& query, bool regex)
{
    auto& session = editor.session();
    auto& bar = session.bulk_bar();
    bar.open(false);
    bar.set_query(query);
    if (bar.regex() != regex)
        bar.toggle_regex();
    for (const auto& [place, fraction] : {std::pair{"start", 0.0}, std::pair{"middle", 0.5}}) {
        const auto start = Clock::now();
        run_bar_job(editor, *session.bulk_query());
        std::printf("bar_search_%s_%s: %.2f s\n", name.c_str(), place, microseconds_since(start) / 1e6);
        const std::uint64_t length = session.text().document().length();
        const std::uint64_t at = session.pages().snap(std::uint64_t(double(length) * fraction), true).value_or(0);
        editor.move_cursor_to(at, false);
        (void)editor.layout_viewport(area);
        std::vector<double> times;
        int followed = 0;
        for (int k = 0; k < keys; ++k) {
            times.push_back(type_key(editor, input_method, area, "ERROR took x "[std::size_t(k) % 13]));
            followed += bar.matches().has_value();
        }
        print_spread("type_key_bar_" + name + "_" + place, times);
        std::printf("type_key_bar_%s_%s_followed: %d of %d\n", name.c_str(), place, followed, keys);
    }
    bar.close();
}

// A pattern typed into the bar's query key by key: what each key costs the
// UI thread before the search that waits for typing to pause.
void bench_query_keys(LargeEditor& editor, const std::string& pattern)
{
    auto& controller = editor.bulk();
    controller.run_command(scrivlet::large_editor::LargeEditorCommand::Search);
    if (!editor.session().bulk_bar().regex())
        controller.toggle_regex();
    std::vector<double> times;
    for (std::size_t n = 1; n <= pattern.size(); ++n) {
        const auto start = Clock::now();
        controller.on_query_changed(pattern.substr(0, n));
        times.push_back(microseconds_since(start));
    }
    print_spread("query_key", times);
    controller.escape();
}

// The bar's replace-all of a frequent word and back, case-sensitive and as
// typed without options, beside `sed` doing the same to the file, in turns
// for `rounds` rounds.
void bench_replace_all(
    LargeEditor& editor, const std::filesystem::path& path, const std::filesystem::path& folder, int rounds)
{
    using scrivlet::large_editor::BulkReplaceAll;
    const double base = scrivlet::bench::peak_rss_mib();
    for (int round = 1; round <= rounds; ++round) {
        std::printf("replace_round_%d_load_average: %.2f\n", round, scrivlet::bench::load_average());
        std::vector<double> ours;
        for (const auto& [name, case_sensitive, from, to] :
            {std::tuple{"literal", true, "INFO", "NOTE"}, std::tuple{"folded", false, "NOTE", "INFO"}}) {
            scrivlet::bench::reset_peak_rss();
            const auto start = Clock::now();
            const auto result = run_bar_job(editor, BulkReplaceAll{from, to, case_sensitive, false});
            const double seconds = microseconds_since(start) / 1e6;
            ours.push_back(seconds);
            std::printf("replace_all_frequent_%s: %.2f s\n", name, seconds);
            std::printf("replace_all_frequent_%s_count: %llu\n", name, static_cast<unsigned long long>(result.count));
            std::printf(
                "replace_all_frequent_%s_peak_rss_over_open: %.0f MiB\n", name, scrivlet::bench::peak_rss_mib() - base);
        }
        const double sed =
            scrivlet::bench::time_command({"sed", "s/INFO/NOTE/g", path.string()}, folder / "sed-output");
        std::filesystem::remove(folder / "sed-output");
        std::printf("sed_replace_frequent: %.2f s\n", sed);
        if (sed > 0) {
            std::printf("replace_all_frequent_literal_vs_sed_ratio: %.2f x\n", sed / ours[0]);
            std::printf("replace_all_frequent_folded_vs_sed_ratio: %.2f x\n", sed / ours[1]);
        }
    }
}

struct Options {
    bool quick = false;
    bool replace_only = false; // the replace-all case alone, on the file as written
    int replace_rounds = 1;
};

void bench_file(const std::filesystem::path& path, const std::filesystem::path& recovery_folder, int rounds, int keys,
    const Options& options)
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
    if (options.replace_only) {
        bench_replace_all(editor, path, recovery_folder.parent_path(), options.replace_rounds);
        return;
    }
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
    // Each key follows the matches of a pattern of bounded reach; one of
    // unbounded reach starts a new search instead, not timed here.
    bench_keys_with_bar(editor, input_method, area, keys, "literal", "ERROR", false);
    bench_keys_with_bar(editor, input_method, area, keys, "bounded_regex", "ERROR.{0,80}took [a-z]{1,12} ms", true);
    bench_keys_with_bar(editor, input_method, area, keys, "unbounded_regex", "ERROR.*took [a-z]+ ms", true);
    bench_query_keys(editor, "ERROR.*took [a-z]+ ms");
    bench_replace_all(editor, path, recovery_folder.parent_path(), options.replace_rounds);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            options.quick = true;
        else if (std::strcmp(argv[i], "--replace-only") == 0)
            options.replace_only = true;
        else if (std::strcmp(argv[i], "--replace-rounds") == 0 && i + 1 < argc)
            options.replace_rounds = std::max(1, std::atoi(argv[++i]));
    }
    const bool quick = options.quick;
    const std::uint64_t size = quick ? 64ull << 20 : 1ull << 30;
    const int rounds = quick ? 50 : 400;
    const int keys = quick ? 100 : 400;
    const auto folder = std::filesystem::temp_directory_path() / "bench-large-editor";
    std::filesystem::create_directories(folder);
    const auto path = folder / "app.log";
    std::printf("file_size: %llu MiB\n", static_cast<unsigned long long>(size >> 20));
    std::printf("load_average: %.2f\n", scrivlet::bench::load_average());
    if (!scrivlet::bench::write_log_file(path, size, 11)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    bench_file(path, folder / "recovery", rounds, keys, options);
    std::printf("load_average_after: %.2f\n", scrivlet::bench::load_average());
    std::filesystem::remove_all(folder);
    return 0;
}
