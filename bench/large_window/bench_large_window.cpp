// Drives the large-file jobs through the real window under a private Xvfb
// and times each from its command (the program's start, a key, a menu item)
// to the status bar's last text, read from the program's debug log. Beside
// them, in the same round, the command-line tools and the same jobs
// in-process. Usage:
//   bench_large_window [--quick] [--size-mb N] [--rounds N] [--regex-only]
//                      [--reference PROGRAM [--sort-size-mb N]] [--log PATH] [--keys N]
// Each round writes the log afresh in a scratch folder under /tmp (a sort
// rewrites it) and reads it once untimed, then runs the experiment mode's
// regex finds, each beside `grep -E -c`, and keys typed with the bulk bar
// open (bulk_find_window.h; alone with --regex-only), the tools, the
// in-process jobs and the large view's window, in that order. Figures:
// `name: value unit`; a "_ratio" is the reference's time divided by the
// window's, above 1 the window is faster. The window's open counts from the
// confirmation that a file this large is to be opened, with the file's
// pages dropped just before, as for the cold `wc -l`.
// With --regex-only, --log searches that file instead (written there when it
// is missing, and kept), and --reference runs the finds and keys in another
// build of the program too, in the same round, its figures named
// "reference_..."; the two take turns at going first. --keys sets how many
// keys are typed (40, 12 with --quick; 0 types none).
// With --reference and without --regex-only, instead, rounds of the save
// copy, replace-all of a frequent word and de-duplication on the log, then
// the sort on a log of --sort-size-mb (4096), through this build's window,
// through the other program's and by the standard tools, in turns
// (run_side_by_side).

#include "bench/common/log_text.h"
#include "bench/common/reference_runs.h"
#include "bench/large_window/bulk_find_window.h"
#include "bench/large_window/window_program.h"
#include "bench/window/program_window.h"
#include "bench/window/window_probe.h"
#include "src/io/large_file/incremental_loader.h"
#include "src/io/large_file/large_file.h"
#include "src/io/large_file/large_file_tasks.h"
#include "src/io/large_file/ops.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace scrivlet::bench;
using namespace scrivlet::large_file;

// A word the log holds a few hundred times per gigabyte; the in-process
// replace turns it into the other, the window's turns it back.
constexpr const char* rare_word = "forever";
constexpr const char* other_word = "endless";
// Menu steps from the opened file menu to each item, counting the items
// enabled in the large view.
constexpr int replace_steps = 4;
constexpr int sort_steps = 5;
constexpr int dedup_steps = 6;
constexpr int save_copy_steps = 8;
// A word on about every third line of the log, and what the side-by-side
// runs replace it with.
constexpr const char* frequent_word = "INFO";
constexpr const char* frequent_other = "NOTE";
// The longest any one job may take before the run counts it failed.
constexpr double job_limit_ms = 300'000;

struct Options {
    std::uint64_t size_mb = 1024;
    int rounds = 1;
    bool regex_only = false; // only the experiment mode's regex finds
    // Side by side: another build of the program, and the log size of the sort.
    fs::path reference;
    std::uint64_t sort_size_mb = 4096;
    fs::path log; // searched in place of a fresh one, with --regex-only
    int keys = 40;
};

// The status bar's and the search counter's texts as the program logs them
// at debug level, read as the lines arrive.
class ProgramLog {
public:
    explicit ProgramLog(fs::path path) : path_(std::move(path)) {}

    struct Line {
        std::string kind; // "status bar" or "large view search counter"
        std::string text;
    };

    // Waits until a line satisfies `done`; when it came, on now_ms's clock,
    // or a negative value after `limit_ms`.
    double wait(const std::function<bool(const Line&)>& done, double limit_ms)
    {
        const double end = now_ms() + limit_ms;
        while (now_ms() < end) {
            for (const Line& line : read_new()) {
                if (done(line))
                    return now_ms();
            }
            usleep(2'000);
        }
        return -1;
    }

private:
    std::vector<Line> read_new()
    {
        std::vector<Line> lines;
        std::ifstream in(path_, std::ios::binary);
        if (!in)
            return lines;
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        offset_ += chunk.size();
        pending_ += chunk;
        std::size_t start = 0;
        for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', start)) {
            if (auto line = parse(pending_.substr(start, end - start)))
                lines.push_back(std::move(*line));
            start = end + 1;
        }
        pending_.erase(0, start);
        return lines;
    }

    static std::optional<Line> parse(const std::string& text)
    {
        for (const char* kind : {"status bar", "large view search counter"}) {
            const std::string marker = std::string(kind) + ": ";
            const auto at = text.find(marker);
            if (at != std::string::npos)
                return Line{kind, text.substr(at + marker.size())};
        }
        return std::nullopt;
    }

    fs::path path_;
    std::uint64_t offset_ = 0;
    std::string pending_;
};

// The status bar's progress text: what follows "left | ".
std::string progress_of(const ProgramLog::Line& line)
{
    const auto bar = line.text.rfind(" | ");
    return bar == std::string::npos ? std::string() : line.text.substr(bar + 3);
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

double seconds_between(double start_ms, double end_ms)
{
    return start_ms < 0 || end_ms < 0 ? -1 : (end_ms - start_ms) / 1e3;
}

// Reference times of one round, in seconds, by job.
using Times = std::map<std::string, double>;

void print_ratios(const std::string& job, double window, const Times& references)
{
    if (window <= 0) {
        std::printf("window_%s: failed\n", job.c_str());
        return;
    }
    print("window_" + job, window, "s");
    for (const auto& [name, seconds] : references) {
        if (seconds > 0)
            print(
                std::string("window_").append(job).append("_vs_").append(name).append("_ratio"), seconds / window, "x");
    }
}

Times run_tools(const fs::path& log, const fs::path& folder)
{
    const fs::path out = folder / "tool-output";
    const std::string source = log.string();
    Times times;
    drop_file_pages(log);
    times["wc_l_cold"] = time_command({"wc", "-l", source}, out);
    times["grep_F_c"] = time_command({"grep", "-F", "-c", other_word, source}, out);
    times["sed"] = time_command({"sed", std::string("s/") + other_word + "/" + rare_word + "/g", source}, out);
    const fs::path copy = folder / "cp-copy";
    times["cp_sync"] = time_shell(
        "cp " + shell_quote(source) + " " + shell_quote(copy.string()) + " && sync " + shell_quote(copy.string()), out);
    remove_settled(copy);
    times["awk_dedup"] = time_command({"awk", "!seen[$0]++", source}, out);
    times["sort"] = time_command({"sort", "-s", source}, out);
    remove_settled(out);
    for (const auto& [name, seconds] : times)
        print(name, seconds, "s");
    return times;
}

double since(double start_ms)
{
    return (now_ms() - start_ms) / 1e3;
}

// The same jobs as the window's, called in-process: the cold index, a
// search, a saved copy, and the replace that turns the rare word into the
// one the window searches for.
Times run_in_process(const fs::path& log, const fs::path& folder)
{
    Times times;
    drop_file_pages(log);
    double start = now_ms();
    auto opened = MappedFile::open(log);
    if (!opened)
        return times;
    SharedLargeFile file(std::move(*opened));
    if (!build_line_index_task(file, {}))
        return times;
    times["in_process_index_cold"] = since(start);
    start = now_ms();
    const auto lines = large_search_task(rare_word, {}, file, false);
    times["in_process_search"] = lines.empty() ? -1 : since(start);
    const fs::path copy = folder / "in-process-copy";
    start = now_ms();
    times["in_process_save_copy"] = save_copy_task(copy, file) ? since(start) : -1;
    remove_settled(copy);
    start = now_ms();
    const auto replaced = run_stream_op(StreamJob{log, rare_word, other_word, {}, StreamOp::ReplaceAll});
    times["in_process_replace"] = replaced ? since(start) : -1;

    for (const auto& [name, seconds] : times)
        print(name, seconds, "s");
    return times;
}

// Viewable override-redirect windows: the popup menus.
int popup_count(Display* display)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    int popups = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && attributes.override_redirect)
            ++popups;
    }
    if (children)
        XFree(children);
    return popups;
}

class WindowRun {
public:
    WindowRun(Display* display, pid_t pid, Window window, ProgramLog& log)
        : display_(display),
          probe_(display, window),
          log_(log),
          pid_(pid)
    {
    }

    // Opens the file menu and walks `steps` enabled items down to the one
    // to choose; false when no menu opened. The menu button's place is
    // found once by clicking along the title bar, left of the help menu.
    bool choose_menu_item(int steps)
    {
        const int before = popup_count(display_);
        const auto opened = [&] {
            probe_.watch(0.4, 0.2);
            return popup_count(display_) > before;
        };
        if (menu_x_ > 0) {
            probe_.click(menu_x_, 17);
            if (!opened())
                return false;
        } else {
            for (int x = 90; x <= 220 && menu_x_ < 0; x += 10) {
                probe_.click(x, 17);
                if (opened())
                    menu_x_ = x;
            }
            if (menu_x_ < 0)
                return false;
        }
        for (int i = 0; i < steps; ++i)
            probe_.key("Down");
        probe_.key("Return");
        // The dialog the item opens.
        probe_.watch(1.5, 0.5);
        return true;
    }

    WindowProbe& probe() { return probe_; }
    ProgramLog& log() { return log_; }

    // Seconds from `command_ms` until the job named by `word` has left the
    // status bar (`job`) and until the progress has gone (`final`, after the
    // file is indexed again where the job rewrote it).
    std::pair<double, double> until_done(double command_ms, const char* word)
    {
        bool seen = false;
        double job_end = -1;
        const double end = log_.wait(
            [&](const ProgramLog::Line& line) {
                if (line.kind != "status bar")
                    return false;
                const std::string progress = progress_of(line);
                if (contains(progress, word)) {
                    seen = true;
                    return false;
                }
                if (seen && job_end < 0)
                    job_end = now_ms();
                return seen && progress.empty();
            },
            job_limit_ms);
        return {seconds_between(command_ms, job_end), seconds_between(command_ms, end)};
    }

    pid_t pid() const { return pid_; }

private:
    Display* display_;
    WindowProbe probe_;
    ProgramLog& log_;
    pid_t pid_;
    int menu_x_ = -1;
};

// The jobs of the large view's file menu, each from the command that
// starts it to the end of the job (`final`: until the file is indexed
// again); negative when a job did not run to its end.
struct JobTimes {
    double job = -1;
    double final = -1;
};

// Saves a copy beside the log with the dialog's proposed name, checks its
// size and removes it.
JobTimes save_copy_job(WindowRun& run, const fs::path& log)
{
    const std::vector<fs::path> before{fs::directory_iterator(log.parent_path()), fs::directory_iterator()};
    if (!run.choose_menu_item(save_copy_steps))
        return {};
    const double command = now_ms();
    run.probe().key("Return");
    const auto [job, final] = run.until_done(command, "副本保存中");
    for (const auto& entry : fs::directory_iterator(log.parent_path())) {
        if (std::find(before.begin(), before.end(), entry.path()) != before.end())
            continue;
        print("window_save_copy_same_size", entry.file_size() == fs::file_size(log) ? 1 : 0, "");
        remove_settled(entry.path());
    }
    return {job, final};
}

JobTimes replace_job(WindowRun& run, const char* from, const char* to)
{
    if (!run.choose_menu_item(replace_steps))
        return {};
    run.probe().type_text(from, 0);
    run.probe().key("Tab");
    run.probe().type_text(to, 0);
    const double command = now_ms();
    run.probe().key("Return");
    const auto [job, final] = run.until_done(command, "替换中");
    return {job, final};
}

// Sort or de-duplicate, confirmed in the dialog the item opens.
JobTimes line_job(WindowRun& run, int steps, const char* progress)
{
    if (!run.choose_menu_item(steps))
        return {};
    const double command = now_ms();
    run.probe().key("Return");
    const auto [job, final] = run.until_done(command, progress);
    return {job, final};
}

// Runs the jobs one after the other through the window, each once the
// last has ended; the number that failed.
int run_jobs(WindowRun& run, Display* display, Window window, const fs::path& log, const Times& references)
{
    const auto find_reference = [&](const char* name) {
        const auto at = references.find(name);
        return Times{{name, at == references.end() ? -1 : at->second}};
    };
    const auto in_process = [&](const char* name) {
        const auto at = references.find(std::string("in_process_") + name);
        return at == references.end() ? Times{} : Times{{at->first, at->second}};
    };
    const auto with = [](Times a, const Times& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    ProgramLog& program_log = run.log();
    WindowProbe& probe = run.probe();
    int failures = 0;
    // A file this large is opened once the user confirms it; its pages are
    // dropped just before, as for the cold `wc -l`.
    probe.watch(2, 0.5);
    drop_file_pages(log);
    const double confirmed = now_ms();
    probe.key("Return");
    const auto [index_job, index_final] = run.until_done(confirmed, "索引构建中");
    failures += index_final < 0;
    print_ratios("open_to_index", index_final, with(find_reference("wc_l_cold"), in_process("index_cold")));

    // Find: the bar's input takes the word; a search starts once typing pauses.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    probe.key("f", "Control_L");
    probe.watch(0.5, 0.3);
    probe.type_text(other_word, 0);
    const double typed = now_ms();
    const double found = program_log.wait(
        [](const ProgramLog::Line& line) {
            return line.kind == "large view search counter" && contains(line.text, "/") && !contains(line.text, "0/0");
        },
        job_limit_ms);
    failures += found < 0;
    print_ratios("find_literal", seconds_between(typed, found), with(find_reference("grep_F_c"), in_process("search")));
    probe.key("Escape");
    probe.watch(0.5, 0.3);

    const JobTimes copy = save_copy_job(run, log);
    failures += copy.final < 0;
    print_ratios("save_copy", copy.final, with(find_reference("cp_sync"), in_process("save_copy")));

    const JobTimes replace = replace_job(run, other_word, rare_word);
    failures += replace.final < 0;
    print_ratios("replace_all", replace.job, with(find_reference("sed"), in_process("replace")));
    print("window_replace_all_until_indexed", replace.final, "s");

    const JobTimes dedup = line_job(run, dedup_steps, "删除重复行中");
    failures += dedup.final < 0;
    print_ratios("dedup", dedup.job, with(find_reference("awk_dedup"), in_process("dedup")));
    print("window_dedup_until_indexed", dedup.final, "s");

    const JobTimes sort = line_job(run, sort_steps, "行排序中");
    failures += sort.final < 0;
    print_ratios("sort", sort.job, find_reference("sort"));
    print("window_sort_until_indexed", sort.final, "s");
    print("window_peak_rss", peak_rss_mb(run.pid()), "MB");
    return failures;
}

// Seconds until the program has ended, polled; negative after `limit_s`.
double until_ended(pid_t pid, double start_ms, double limit_s)
{
    while (now_ms() - start_ms < limit_s * 1e3) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return (now_ms() - start_ms) / 1e3;
        usleep(2'000);
    }
    return -1;
}

// A sort started again, and a click on the title bar's close button a
// second into it: the seconds until the program has ended.
double quit_during_sort(WindowRun& run, Display* display, Window window)
{
    if (!run.choose_menu_item(sort_steps))
        return -1;
    run.probe().key("Return");
    const double sorting = run.log().wait(
        [](const ProgramLog::Line& line) { return contains(progress_of(line), "行排序中"); }, job_limit_ms);
    if (sorting < 0)
        return -1;
    run.probe().watch(1.0, 1.0);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    const double close = now_ms();
    run.probe().click(attributes.width - 20, 15);
    return until_ended(run.pid(), close, 30);
}

int run_window(Display* display, const fs::path& log, const fs::path& folder, const Times& references)
{
    const fs::path profile = folder / "profile";
    fs::remove_all(profile);
    const auto running = start_program(display, log, profile);
    if (!running) {
        std::fprintf(stderr, "the program did not show its window\n");
        return 1;
    }
    int failures = 0;
    {
        ProgramLog program_log(profile / "config" / "scrivlet.log");
        WindowRun run(display, running->first, running->second, program_log);
        failures = run_jobs(run, display, running->second, log, references);
        const double quit = quit_during_sort(run, display, running->second);
        if (quit < 0) {
            std::printf("window_quit_during_sort: failed\n");
            ++failures;
        } else {
            print("window_quit_during_sort", quit, "s");
        }
    }
    stop(running->first);
    fs::remove_all(profile);
    return failures;
}

// Side by side: one contender's jobs through the window on the log as
// written, each timed from its command to the job's end.
Times contender_jobs(Display* display, const fs::path& program, const fs::path& log, const fs::path& folder, bool sort)
{
    Times times;
    const fs::path profile = folder / "profile";
    fs::remove_all(profile);
    const auto running = start_program(display, log, profile, false, program);
    if (!running)
        return times;
    {
        ProgramLog program_log(profile / "config" / "scrivlet.log");
        WindowRun run(display, running->first, running->second, program_log);
        run.probe().watch(2, 0.5);
        run.probe().key("Return");
        const double confirmed = now_ms();
        times["open_to_index"] = run.until_done(confirmed, "索引构建中").second;
        // The status bar's last text comes before the window is still.
        run.probe().watch(1.0, 0.5);
        if (sort) {
            times["sort"] = line_job(run, sort_steps, "行排序中").job;
        } else {
            times["save_copy"] = save_copy_job(run, log).final;
            times["replace_all"] = replace_job(run, frequent_word, frequent_other).job;
            times["dedup"] = line_job(run, dedup_steps, "删除重复行中").job;
        }
        times["peak_rss_mb"] = peak_rss_mb(run.pid());
    }
    stop(running->first);
    fs::remove_all(profile);
    return times;
}

// The same jobs by the standard tools on the log as written.
Times tool_jobs(const fs::path& log, const fs::path& folder, bool sort)
{
    const fs::path out = folder / "tool-output";
    const std::string source = log.string();
    Times times;
    if (sort) {
        times["sort"] = time_command({"sort", "-s", source}, out);
    } else {
        const fs::path copy = folder / "cp-copy";
        times["save_copy"] = time_shell(
            "cp " + shell_quote(source) + " " + shell_quote(copy.string()) + " && sync " + shell_quote(copy.string()),
            out);
        remove_settled(copy);
        times["replace_all"] =
            time_command({"sed", std::string("s/") + frequent_word + "/" + frequent_other + "/g", source}, out);
        times["dedup"] = time_command({"awk", "!seen[$0]++", source}, out);
    }
    remove_settled(out);
    return times;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// Rounds of: ours, the reference build, the tools, each on a log written
// afresh (the window's jobs rewrite it); first the 1 GiB jobs, then the sort
// on its own larger log. Prints every time, then the medians and their
// ratios: the other's median over ours, above 1 ours is faster.
int run_side_by_side(Display* display, const Options& options, const fs::path& log, const fs::path& folder)
{
    const std::vector<std::pair<std::string, fs::path>> programs{{"ours", {}}, {"reference", options.reference}};
    std::map<std::string, std::map<std::string, std::vector<double>>> seconds; // job -> contender -> times
    int failures = 0;
    const auto fresh_log = [&](std::uint64_t size_mb) {
        if (!write_log_file(log, size_mb << 20, 7))
            return false;
        ::sync();
        drop_file_pages(log);
        time_command({"cat", log.string()}, "/dev/null");
        return true;
    };
    const auto note = [&](const std::string& contender, const Times& times, int round) {
        for (const auto& [job, value] : times) {
            print(std::string("sbs_round_")
                      .append(std::to_string(round))
                      .append("_")
                      .append(job)
                      .append("_")
                      .append(contender),
                value, job == "peak_rss_mb" ? "MB" : "s");
            if (job != "peak_rss_mb" && job != "open_to_index") {
                failures += value < 0;
                if (value > 0)
                    seconds[job][contender].push_back(value);
            }
        }
    };
    for (int round = 1; round <= options.rounds; ++round) {
        for (const bool sort : {false, true}) {
            const std::uint64_t size_mb = sort ? options.sort_size_mb : options.size_mb;
            for (const auto& [name, program] : programs) {
                if (!fresh_log(size_mb))
                    return 1;
                print("sbs_round_" + std::to_string(round) + "_load_average", load_average(), "");
                note(name, contender_jobs(display, program, log, folder, sort), round);
            }
            if (!fresh_log(size_mb))
                return 1;
            note("tool", tool_jobs(log, folder, sort), round);
        }
    }
    for (const auto& [job, by_contender] : seconds) {
        const double ours = median(by_contender.count("ours") ? by_contender.at("ours") : std::vector<double>{});
        for (const auto& [contender, times] : by_contender) {
            const std::string name = std::string("sbs_").append(job).append("_").append(contender);
            print(name + "_median", median(times), "s");
            if (contender != "ours" && ours > 0)
                print(name + "_vs_ours_ratio", median(times) / ours, "x");
        }
    }
    return failures;
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            options.size_mb = 64;
            options.keys = 12;
        } else if (arg == "--size-mb" && i + 1 < argc)
            options.size_mb = std::stoull(argv[++i]);
        else if (arg == "--rounds" && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--regex-only")
            options.regex_only = true;
        else if (arg == "--reference" && i + 1 < argc)
            options.reference = argv[++i];
        else if (arg == "--sort-size-mb" && i + 1 < argc)
            options.sort_size_mb = std::stoull(argv[++i]);
        else if (arg == "--log" && i + 1 < argc)
            options.log = argv[++i];
        else if (arg == "--keys" && i + 1 < argc)
            options.keys = std::max(0, std::atoi(argv[++i]));
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    // The quit case ends the program beneath the probe, whose last requests
    // then name a window that is gone: report errors and go on.
    XSetErrorHandler([](Display*, XErrorEvent* error) {
        std::fprintf(stderr, "X error %d ignored\n", int(error->error_code));
        return 0;
    });
    char folder_template[] = "/tmp/bench-large-window-XXXXXX";
    if (!mkdtemp(folder_template)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = folder_template;
    if (!options.log.empty() && !options.regex_only) {
        std::fprintf(stderr, "--log needs --regex-only: the other jobs rewrite the log\n");
        return 1;
    }
    // The log alone in its folder, where the copy's dialog opens.
    const bool own_log = options.log.empty();
    const fs::path log = own_log ? folder / "logs" / "app.log" : options.log;
    fs::create_directories(log.parent_path());
    const VirtualDisplay server;
    if (!server.display()) {
        std::fprintf(stderr, "cannot start Xvfb (scripts/setup-deps.sh installs it)\n");
        return 1;
    }
    setenv("DISPLAY", server.name().c_str(), 1);
    if (!options.reference.empty() && !options.regex_only) {
        const int failed = run_side_by_side(server.display(), options, log, folder);
        fs::remove_all(folder);
        return failed == 0 ? 0 : 1;
    }
    int failures = 0;
    for (int round = 1; round <= options.rounds; ++round) {
        const bool write = own_log || !fs::exists(log);
        if (write && !write_log_file(log, options.size_mb << 20, 7)) {
            std::fprintf(stderr, "cannot write %s\n", log.c_str());
            return 1;
        }
        ::sync();
        // The first cold read after a large write is slow whoever makes it.
        drop_file_pages(log);
        time_command({"cat", log.string()}, "/dev/null");
        print("round_" + std::to_string(round) + "_load_average", load_average(), "");
        // First, while the log is as written: the others rewrite it.
        std::vector<FindRun> runs{{{}, "", options.keys}};
        if (!options.reference.empty())
            runs.insert(
                round % 2 == 0 ? runs.end() : runs.begin(), FindRun{options.reference, "reference_", options.keys});
        for (const FindRun& run : runs)
            failures += run_bulk_finds(server.display(), log, folder, run);
        if (!options.regex_only) {
            Times references = run_tools(log, folder);
            const Times in_process = run_in_process(log, folder);
            references.insert(in_process.begin(), in_process.end());
            failures += run_window(server.display(), log, folder, references);
        }
        print("round_" + std::to_string(round) + "_load_average_after", load_average(), "");
    }
    fs::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
