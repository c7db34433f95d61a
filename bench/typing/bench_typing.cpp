// Types into the real program's window under its own Xvfb and times each
// key from the XTest press to the editor's repaint (XDamage), with the UI
// thread's longest stall meanwhile, measured by window-manager pings that
// the program's event loop answers. Generated, varied documents of 100 KiB,
// 1 MiB and 5 MiB Markdown in split mode (caret at the start, middle and
// end), a 64 KiB C++ header, a 15 MiB text, 10 MiB of Markdown on one line
// (at its start and end), and in split mode 1 MiB of HTML,
// 100,000 nested div elements and 1 MiB of CSV; each typed continuously (a
// key every 100 ms) and with 250 ms pauses.
//
// The same on real Markdown (the Node.js API documentation's pages, 1 MiB
// and 5 MiB), where each place also times the preview's catch-up after a
// burst of keys: from the last key until the preview's last repaint, and
// until the program is idle again, with the processor time it spent
// meanwhile. The real documents are opened twice more with the window
// resized at once (narrower, then wider) and made as large as the screen at
// once, for the longest stall after opening; a 16 KiB page resized at once
// shows the floor of that stall. Every case prints the load average before
// it and the program's resident memory after opening, after its typing, and
// at its peak while typing (which shows the freed pages the allocator keeps,
// whether or not they were given back by the time the typing ends).
//
// Also the resident memory of the program holding a 5 MiB Markdown document
// (generated, then real) in split mode: once it has settled, after the
// preview was scrolled to the end, and after a few typed keys.
//
// With --busy COMMAND it runs that shell command alongside the whole run (a
// build on the other cores, say), started again whenever it ends, for the
// figures of a busy machine.
//
// With --find-bar it times the find bar's own acts instead, in edit mode on
// the 5 MiB Markdown and the 15 MiB text: the UI thread's longest stall after
// opening the bar, after each key typed into its query, after reopening it
// with a query, after toggling its case option, after each key typed into
// the text while the bar is open, and for a query found more often than the
// bar lists.
//
// With --large-editor it types instead into the experiment mode's editor on a
// 1 GiB application log (64 MiB with --quick) and into the ordinary editor on
// 1 MiB of the same log, one after the other for --rounds rounds (3), each
// round with the load average and the ratios of the two editors' keys.
//
// With --input-method it types pinyin through an input method instead
// (tests/support/scripted_input_method, which Qt loads into the program as
// a real one: no input-method server): each letter updates a composition,
// each space commits it. At the first row of the 1 MiB Markdown and inside
// a paragraph of 5,000 characters that the editor wraps, it times the keys
// typed plainly and then the same keys composed, and prints the ratios of
// the two with the load average.
//
// bench_typing [--quick] [--edit-mode] [--memory] [--find-bar] [--large-editor] [--rounds N] [--input-method]
// [--program PATH] [--keep] [--only TEXT] [--at PLACE] [--settle SECONDS] [--busy COMMAND]
// --memory measures the memory alone; --only runs the cases whose name holds TEXT;
// --at types only at that caret place (start, middle or end), so it comes first after opening;
// --settle watches the opened window at most that long before placing the caret (a short
// time places it while the editor still wraps its lines in the background).
// With --open PATH (repeatable) it opens each given file instead, in the view mode of
// --mode (Edit, Split or Preview; default Preview), and reports the UI thread's longest
// stall until the program settles, its peak resident memory and how long it takes to quit.
// Prints "name: value unit" lines.

#include "bench/common/log_text.h"
#include "bench/common/process_time.h"
#include "bench/typing/real_documents.h"
#include "bench/typing/sample_documents.h"
#include "bench/window/program_window.h"
#include "bench/window/window_probe.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace scrivlet::bench;

namespace {

constexpr const char* typed_text = "the quick brown fox jumps over the lazy dog ";

struct Options {
    bool quick = false;
    bool keep = false;
    // Markdown without its preview, to tell the editor's share from the
    // preview's.
    bool edit_mode = false;
    bool memory_only = false;
    bool find_bar = false;
    fs::path program;
    // Only the documents whose name holds this text (e.g. "md_5mib").
    std::string only;
    // Only this caret place ("start", "middle" or "end").
    std::string at;
    // Longest watch after opening; none: 8 s quick, else 15 s.
    std::optional<double> settle;
    // Files opened as they are, and the view mode they open in.
    std::vector<fs::path> opened;
    std::string mode = "Preview";
    // The experiment mode's editor on a 1 GiB log next to the ordinary
    // editor on 1 MiB of the same log, round after round.
    bool large_editor = false;
    int rounds = 3;
    bool input_method = false;
    // A shell command run alongside, again and again, to load the machine.
    std::string busy;
};

// Middle: at the end of the middle marker's line; Marker: just after the
// marker itself.
enum class Where { Start, Middle, Marker, End };

struct Position {
    const char* name;
    Where where;
};

struct DocumentCase {
    std::string name;
    fs::path path;
    std::vector<Position> positions;
    bool engine = false; // opened in the experiment mode
    // Times the preview's catch-up after typing at each place.
    bool preview = false;
    // Resizes the window as soon as it shows: narrower, then wider.
    bool resize_on_open = false;
    // Makes the window as large as the screen as soon as it shows, as a
    // maximize does.
    bool maximize_on_open = false;
};

// The last figures reported, by name, for the ratios between cases.
std::map<std::string, double> recorded;

// A shell command with its output discarded, in a process group of its own
// so that stopping the group stops its children too; -1 when it cannot start.
pid_t spawn_group(const std::string& command)
{
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int status = posix_spawn(&pid, argv[0], &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0 ? pid : -1;
}

void report(const std::string& name, const TypingFigures& figures)
{
    if (const auto summary = report_keys(name, figures)) {
        recorded[name + "_median"] = summary->median;
        recorded[name + "_worst"] = summary->worst;
    }
    recorded[name + "_missed"] = figures.missed;
}

// Returns the UI thread's longest stall meanwhile and until it settles.
double place_caret(WindowProbe& probe, Where where)
{
    double stall = 0;
    if (where == Where::Start) {
        probe.key("Home", "Control_L");
    } else if (where == Where::End) {
        probe.key("End", "Control_L");
    } else {
        // Find the marker line, leave the find bar, go to the line's end.
        probe.key("f", "Control_L");
        stall = probe.watch(1.0, 0.3);
        probe.type_text(std::string(middle_marker), 30);
        stall = std::max(stall, probe.watch(2.0, 0.5));
        probe.key("Return");
        stall = std::max(stall, probe.watch(2.0, 0.3));
        probe.key("Escape");
        stall = std::max(stall, probe.watch(2.0, 0.3));
        probe.key(where == Where::Marker ? "Right" : "End");
    }
    return std::max(stall, probe.watch(10, 1));
}

// The median and the largest of the stalls.
void report_stalls(const std::string& name, std::vector<double> stalls)
{
    std::sort(stalls.begin(), stalls.end());
    print(name + "_median", stalls[stalls.size() / 2], "ms");
    print(name + "_max", stalls.back(), "ms");
}

// The find bar's acts, each followed by a watch long enough to cover its
// delayed search. The query is the middle marker, found once, so every
// search reads the whole text.
void measure_find_bar(WindowProbe& probe, int window_width, const std::string& name)
{
    // The case toggle of the bar in edit mode, from the window's top right.
    const int toggle_x = window_width - 270;
    constexpr int toggle_y = 96;
    probe.key("Home", "Control_L");
    probe.watch(3, 1);
    probe.key("f", "Control_L");
    print(name + "_find_open_empty_ui_stall", probe.watch(2, 0.6), "ms");
    std::vector<double> keys;
    for (const char c : middle_marker) {
        probe.key(std::string(1, c).c_str());
        keys.push_back(probe.watch(2, 0.6));
    }
    report_stalls(name + "_find_query_key_ui_stall", keys);
    std::vector<double> reopen;
    std::vector<double> toggle;
    for (int i = 0; i < 5; ++i) {
        probe.key("Escape");
        probe.watch(2, 0.6);
        probe.key("f", "Control_L");
        reopen.push_back(probe.watch(2, 0.6));
        probe.click(toggle_x, toggle_y);
        toggle.push_back(probe.watch(2, 0.6));
    }
    report_stalls(name + "_find_reopen_ui_stall", reopen);
    report_stalls(name + "_find_toggle_ui_stall", toggle);
    // Keys typed into the text while the bar stays open, each followed by
    // the search of the changed text.
    probe.click(window_width / 2, 400);
    probe.watch(2, 0.6);
    std::vector<double> edits;
    for (int i = 0; i < 5; ++i) {
        probe.key("x");
        edits.push_back(probe.watch(2, 0.6));
    }
    report_stalls(name + "_find_edit_ui_stall", edits);
    // A query found more often than the bar lists: the search stops at the
    // limit, and the bar paints that many highlights.
    probe.key("f", "Control_L");
    probe.watch(2, 0.6);
    std::vector<double> many;
    probe.key("e");
    many.push_back(probe.watch(2, 0.6));
    for (int i = 0; i < 4; ++i) {
        probe.click(toggle_x, toggle_y);
        many.push_back(probe.watch(2, 0.6));
    }
    report_stalls(name + "_find_many_matches_ui_stall", many);
}

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The program at work on one document, with a profile of its own.
struct Running {
    pid_t pid = -1;
    Window window = 0;
};

// Starts the program on `document` (in the experiment mode's editor when
// `engine`) and waits for its window; none when it did not start or show one.
std::optional<Running> start_program(Display* display, const Options& options, const std::string& name,
    const fs::path& document, const fs::path& folder, const std::string& settings, bool engine = false,
    std::vector<std::string> environment = {})
{
    const fs::path profile = folder / ("profile-" + name);
    const fs::path runtime = folder / ("run-" + name);
    fs::create_directories(profile / "config");
    fs::create_directories(runtime);
    if (!settings.empty())
        write_file(profile / "config" / "settings.json", settings);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const double started = now_ms();
    std::vector<std::string> arguments{options.program.string(), document.string()};
    if (engine)
        arguments.insert(arguments.begin() + 1, "--engine-preview");
    environment.insert(environment.end(),
        {"SCRIVLET_PROFILE_DIR=" + profile.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
            "XDG_CONFIG_HOME=" + (profile / "config").string(), "XDG_CACHE_HOME=" + (profile / "cache").string(),
            "QT_QPA_PLATFORM=xcb"});
    const pid_t pid = spawn(arguments, environment);
    if (pid < 0) {
        std::fprintf(stderr, "cannot start %s\n", options.program.c_str());
        return std::nullopt;
    }
    Window window = 0;
    while (!window && now_ms() - started < 60'000) {
        usleep(20'000);
        window = find_window(display);
    }
    if (!window) {
        std::fprintf(stderr, "%s: no window appeared\n", name.c_str());
        stop(pid);
        return std::nullopt;
    }
    print(name + "_size", static_cast<double>(fs::file_size(document)) / 1024.0, "KiB");
    print(name + "_window_shown", now_ms() - started, "ms");
    return Running{pid, window};
}

struct Resident {
    double rss = 0;
    double anonymous = 0;
};
Resident resident(pid_t pid);
void reset_peak_rss(pid_t pid);
Resident settled(WindowProbe& probe, pid_t pid, double seconds);

struct OpeningStalls {
    double longest = 0;
    int over_50ms = 0;

    void add(const OpeningStalls& other)
    {
        longest = std::max(longest, other.longest);
        over_50ms += other.over_50ms;
    }
};

// Watches for `seconds` at most, in slices of 50 ms, and stops early once
// the answers have stayed quick for `quiet_seconds`. A stall's late answers
// all arrive in one slice, so slices over 50 ms count the stalls.
OpeningStalls watch_opening(WindowProbe& probe, double seconds, double quiet_seconds)
{
    OpeningStalls stalls;
    const double start = now_ms();
    double quiet_since = start;
    while (now_ms() - start < seconds * 1e3 && now_ms() - quiet_since < quiet_seconds * 1e3) {
        const double slowest = probe.watch(0.05);
        stalls.longest = std::max(stalls.longest, slowest);
        if (slowest > 50)
            ++stalls.over_50ms;
        if (slowest > 20)
            quiet_since = now_ms();
    }
    return stalls;
}

// The split view's preview: right of the editor's caret line, above the
// status bar.
Band preview_band(Display* display, Window window, const Band& caret)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    const int editor_right = caret.x1 < attributes.width ? caret.x1 : attributes.width / 2;
    return {editor_right + 1, attributes.width, 0, attributes.height - 40};
}

// A burst of keys, then the time until the preview has caught up: its last
// repaint before the program went idle (less than a tenth of a core for a
// second). The time until idle and the processor time spent meanwhile
// follow; work after the preview showed the edit (giving pages back, say)
// counts there only.
void measure_catch_up(WindowProbe& probe, pid_t pid, const std::string& name, const Band& caret, const Band& preview)
{
    probe.type(typed_text, 10, 0, 100, caret);
    const double typed = now_ms();
    const double spent = cpu_ms(pid);
    double busy_until = typed;
    double shown = typed;
    double last_spent = spent;
    while (now_ms() - busy_until < 1000 && now_ms() - typed < 15'000) {
        shown = probe.last_repaint(0.1, preview, shown);
        const double spent_now = cpu_ms(pid);
        if (spent_now - last_spent > 10)
            busy_until = now_ms();
        last_spent = spent_now;
    }
    print(name + "_catch_up", shown - typed, "ms");
    print(name + "_catch_up_until_idle", busy_until - typed, "ms");
    print(name + "_catch_up_cpu", cpu_ms(pid) - spent, "ms");
}

int run_case(Display* display, const Options& options, const DocumentCase& document, const fs::path& folder)
{
    print(document.name + "_load_average", load_average(), "");
    const auto running = start_program(display, options, document.name, document.path, folder,
        options.edit_mode || options.find_bar ? R"({"markdown_mode": "Edit"})"
                                              : R"({"html_mode": "Split", "csv_mode": "Split"})",
        document.engine);
    if (!running)
        return 1;
    const auto [pid, window] = *running;
    {
        WindowProbe probe(display, window);
        const double ui_thread_spent = ui_thread_cpu_ms(pid);
        OpeningStalls stalls;
        if (document.resize_on_open) {
            // As a user who makes the window wider the moment it shows.
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, window, &attributes);
            XResizeWindow(display, window, static_cast<unsigned>(attributes.width) * 3 / 4,
                static_cast<unsigned>(attributes.height));
            XFlush(display);
            stalls = watch_opening(probe, 0.3, 1e9);
            XResizeWindow(display, window, 1500, 950);
            XFlush(display);
        }
        if (document.maximize_on_open) {
            const Screen* screen = DefaultScreenOfDisplay(display);
            XMoveResizeWindow(display, window, 0, 0, static_cast<unsigned>(WidthOfScreen(screen)),
                static_cast<unsigned>(HeightOfScreen(screen)));
            XFlush(display);
        }
        // Everything the program does after showing its window: loading,
        // colouring, the first preview. On a busy machine the longest stall
        // swings with the scheduler; the count of long ones and the UI
        // thread's processor time show what the program itself costs.
        stalls.add(watch_opening(probe, options.settle.value_or(options.quick ? 8 : 15), 3));
        print(document.name + "_after_open_ui_stall_max", stalls.longest, "ms");
        print(document.name + "_after_open_ui_stalls_over_50ms", stalls.over_50ms, "");
        print(document.name + "_after_open_ui_thread_cpu", ui_thread_cpu_ms(pid) - ui_thread_spent, "ms");
        // The catch-up after typing is timed from an idle program, not one
        // still colouring the text it opened.
        if (document.preview)
            settled(probe, pid, 60);
        const double opened_rss = resident(pid).rss;
        print(document.name + "_rss_opened", opened_rss, "MB");
        reset_peak_rss(pid);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        probe.watch(1, 0.5);
        if (options.find_bar) {
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, window, &attributes);
            measure_find_bar(probe, attributes.width, document.name);
        }
        const int continuous_keys = options.quick ? 30 : 100;
        const int paused_keys = options.quick ? 12 : 40;
        for (const Position& position : document.positions) {
            if (options.find_bar)
                break;
            if (!options.at.empty() && options.at != position.name)
                continue;
            const double placing_stall = place_caret(probe, position.where);
            const Band band = probe.caret_band(1.6);
            const std::string name = document.name + "_" + position.name;
            print(name + "_place_caret_ui_stall_max", placing_stall, "ms");
            report(name + "_continuous", probe.type(typed_text, continuous_keys, 5, 100, band));
            print(name + "_continuous_settle_ui_stall_max", probe.watch(3), "ms");
            report(name + "_paused", probe.type(typed_text, paused_keys, 2, 250, band));
            print(name + "_paused_settle_ui_stall_max", probe.watch(3), "ms");
            if (document.preview)
                measure_catch_up(probe, pid, name, band, preview_band(display, window, band));
            print(name + "_rss_growth", resident(pid).rss - opened_rss, "MB");
            print(name + "_rss_peak_growth", peak_rss_mb(pid) - opened_rss, "MB");
            reset_peak_rss(pid);
        }
    }
    stop(pid);
    return 0;
}

// Resident and anonymous memory of a process, in MiB, from smaps_rollup.
Resident resident(pid_t pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    Resident figures;
    std::string line;
    while (std::getline(rollup, line)) {
        const double mib = std::atof(line.c_str() + line.find(':') + 1) / 1024.0;
        if (line.starts_with("Rss:"))
            figures.rss = mib;
        else if (line.starts_with("Anonymous:"))
            figures.anonymous = mib;
    }
    return figures;
}

// Starts the process's peak resident size (VmHWM) afresh from its current size.
void reset_peak_rss(pid_t pid)
{
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// Waits until the program is idle (the background colouring and parsing
// done, the pages freed after them given back) and its resident size has
// stopped moving.
Resident settled(WindowProbe& probe, pid_t pid, double seconds)
{
    const double end = now_ms() + seconds * 1e3;
    Resident last = resident(pid);
    double busy = cpu_ms(pid);
    double steady_since = now_ms();
    while (now_ms() < end && now_ms() - steady_since < 3000) {
        probe.watch(0.5);
        const Resident now = resident(pid);
        const double spent = cpu_ms(pid);
        if (std::abs(now.rss - last.rss) > 1.0 || spent - busy > 100)
            steady_since = now_ms();
        last = now;
        busy = spent;
    }
    return last;
}

void report(const std::string& name, const Resident& figures)
{
    print(name, figures.rss, "MB");
    print(name + "_anonymous", figures.anonymous, "MB");
}

int run_memory_case(Display* display, const Options& options, const std::string& prefix, const fs::path& markdown,
    const fs::path& folder)
{
    const auto running = start_program(display, options, "memory" + prefix, markdown, folder, {});
    if (!running)
        return 1;
    const auto [pid, window] = *running;
    {
        WindowProbe probe(display, window);
        report("rss" + prefix + "_5mib_split_mb", settled(probe, pid, 60));
        // The preview is the right half of the split: a click gives it the
        // keys, and End scrolls it to the end.
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        probe.click(attributes.width * 3 / 4, attributes.height / 2);
        probe.watch(1, 0.5);
        probe.key("End");
        report("rss" + prefix + "_5mib_split_preview_end_mb", settled(probe, pid, 30));
        probe.click(attributes.width / 4, attributes.height / 2);
        probe.watch(1, 0.5);
        probe.type_text(typed_text, 100);
        report("rss" + prefix + "_5mib_split_typed_mb", settled(probe, pid, 30));
    }
    stop(pid);
    return 0;
}

// The experiment mode's editor and the ordinary one, alternately, each round
// with the load average and the ratios of their keys (experiment / ordinary).
int run_large_editor_rounds(Display* display, const Options& options, const fs::path& folder)
{
    const std::uint64_t size = options.quick ? 64ull << 20 : 1ull << 30;
    const fs::path big = folder / "engine.log";
    const fs::path small = folder / "ordinary.txt";
    if (!write_log_file(big, size, 11, middle_marker) || !write_log_file(small, 1 << 20, 11, middle_marker)) {
        std::fprintf(stderr, "cannot write the logs\n");
        return 1;
    }
    const std::vector<Position> places{{"start", Where::Start}, {"middle", Where::Middle}, {"end", Where::End}};
    const DocumentCase engine{"engine_log", big, places, true};
    const DocumentCase ordinary{"ordinary_log", small, places, false};
    int failures = 0;
    for (int round = 1; round <= options.rounds; ++round) {
        print("round_" + std::to_string(round) + "_load_average", load_average(), "");
        failures += run_case(display, options, engine, folder);
        failures += run_case(display, options, ordinary, folder);
        for (const Position& place : places) {
            for (const char* mode : {"continuous", "paused"}) {
                const std::string suffix = std::string("_") + place.name + "_" + mode;
                for (const char* figure : {"_median", "_worst"}) {
                    const double theirs = recorded["ordinary_log" + suffix + figure];
                    if (theirs > 0)
                        print("round_" + std::to_string(round) + suffix + figure + "_ratio",
                            recorded["engine_log" + suffix + figure] / theirs, "x");
                }
            }
        }
    }
    return failures;
}

// Pinyin as the scripted input method takes it: letters compose, a space
// commits the candidate.
constexpr const char* pinyin_text = "zhonghuarenmingongheguo nihao shijie ";

// Markdown with one paragraph of 5,000 characters, the middle marker at
// its middle.
std::string long_paragraph_document()
{
    std::string text = "# 长段落\n\n";
    for (int i = 0; i < 40; ++i)
        text += "A short paragraph, number " + std::to_string(i) + ", before the long one.\n\n";
    // The words' characters, each in UTF-8.
    const std::string words = "the quick brown fox jumps over the lazy dog 中文的段落也在其中 ";
    std::vector<std::string> characters;
    for (std::size_t at = 0; at < words.size(); ++at) {
        if ((static_cast<unsigned char>(words[at]) & 0xC0) == 0x80)
            characters.back() += words[at];
        else
            characters.emplace_back(1, words[at]);
    }
    std::size_t count = 0;
    const auto add_until = [&](std::size_t target) {
        for (; count < target; ++count)
            text += characters[count % characters.size()];
    };
    add_until(2500);
    text += std::string(middle_marker) + " ";
    count += middle_marker.size() + 1;
    add_until(5000);
    text += "\n\n";
    for (int i = 0; i < 40; ++i)
        text += "A short paragraph, number " + std::to_string(i) + ", after the long one.\n\n";
    return text;
}

// The keys of a run whose character `keep` accepts.
TypingFigures keys_where(const TypingFigures& figures, bool (*keep)(char))
{
    TypingFigures kept;
    kept.longest_stall = figures.longest_stall;
    for (const auto& [key, latency] : figures.keys) {
        if (!keep(key))
            continue;
        kept.keys.emplace_back(key, latency);
        if (latency < 0)
            ++kept.missed;
        else
            kept.latencies.push_back(latency);
    }
    return kept;
}

int run_input_method_case(Display* display, const Options& options, const std::string& name, const fs::path& path,
    Where where, const fs::path& folder)
{
    // Built with this benchmark, whichever program it drives.
    const fs::path plugins = fs::canonical("/proc/self/exe").parent_path().parent_path() / "plugins";
    const auto running =
        start_program(display, options, name, path, folder, options.edit_mode ? R"({"markdown_mode": "Edit"})" : "",
            false, {"QT_IM_MODULE=scripted", "QT_PLUGIN_PATH=" + plugins.string()});
    if (!running)
        return 1;
    {
        WindowProbe probe(display, running->window);
        probe.watch(options.settle.value_or(options.quick ? 8 : 15), 3);
        XSetInputFocus(display, running->window, RevertToParent, CurrentTime);
        probe.watch(1, 0.5);
        place_caret(probe, where);
        const Band band = probe.caret_band(1.6);
        const int keys = options.quick ? 40 : 150;
        print(name + "_load_before", load_average(), "");
        const TypingFigures plain = probe.type(pinyin_text, keys, 5, 100, band);
        probe.watch(3);
        // The typed text wrapped the caret's line onto rows further down.
        const Band moved = probe.caret_band(1.6);
        // The input method on: the same keys compose and commit.
        probe.key("space", "Control_L");
        probe.watch(1, 0.3);
        const TypingFigures composed = probe.type(pinyin_text, keys, 5, 100, moved);
        print(name + "_load_after", load_average(), "");
        const TypingFigures plain_letters = keys_where(plain, [](char key) { return key != ' '; });
        const TypingFigures preedit = keys_where(composed, [](char key) { return key != ' '; });
        const TypingFigures commits = keys_where(composed, [](char key) { return key == ' '; });
        report(name + "_plain", plain_letters);
        report(name + "_preedit", preedit);
        report(name + "_commit", commits);
        for (const char* figure : {"_median", "_worst"})
            print(name + "_preedit_to_plain" + figure,
                recorded[name + "_preedit" + figure] / recorded[name + "_plain" + figure], "x");
    }
    stop(running->pid);
    return 0;
}

// The UI thread's longest stall until the program has stopped working in
// the background too (its processor time steady for 3 s), at most `seconds`.
double watch_until_idle(WindowProbe& probe, pid_t pid, double seconds)
{
    const double end = now_ms() + seconds * 1e3;
    double longest = 0;
    double busy = cpu_ms(pid);
    double steady_since = now_ms();
    while (now_ms() < end && now_ms() - steady_since < 3000) {
        longest = std::max(longest, probe.watch(0.5));
        const double spent = cpu_ms(pid);
        if (spent - busy > 100)
            steady_since = now_ms();
        busy = spent;
    }
    return longest;
}

// Opens one file in the chosen mode: the longest stall until the program
// settles, its peak memory, and the time a quit signal takes.
int run_open_case(Display* display, const Options& options, const fs::path& file, const fs::path& folder)
{
    const std::string name = file.filename().string();
    const fs::path profile = folder / ("profile-open-" + name);
    const fs::path runtime = folder / ("run-open-" + name);
    fs::create_directories(profile / "config");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    write_file(profile / "config" / "settings.json",
        "{\"markdown_mode\": \"" + options.mode + "\", \"html_mode\": \"" + options.mode + "\"}");
    const double started = now_ms();
    const pid_t pid = spawn({options.program.string(), file.string()},
        {"SCRIVLET_PROFILE_DIR=" + profile.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
            "XDG_CONFIG_HOME=" + (profile / "config").string(), "XDG_CACHE_HOME=" + (profile / "cache").string(),
            "QT_QPA_PLATFORM=xcb"});
    if (pid < 0)
        return 1;
    Window window = 0;
    while (!window && now_ms() - started < 60'000) {
        usleep(20'000);
        window = find_window(display);
    }
    if (!window) {
        std::fprintf(stderr, "%s: no window appeared\n", name.c_str());
        stop(pid);
        return 1;
    }
    print(name + "_window_shown", now_ms() - started, "ms");
    {
        WindowProbe probe(display, window);
        const double limit = options.settle.value_or(options.quick ? 20 : 60);
        print(name + "_after_open_ui_stall_max", watch_until_idle(probe, pid, limit), "ms");
        // The end of the preview, where a long one is only estimated so far.
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        probe.click(attributes.width * 3 / 4, attributes.height / 2);
        probe.watch(1, 0.5);
        probe.key("End", "Control_L");
        probe.key("End");
        print(name + "_scroll_end_ui_stall_max", watch_until_idle(probe, pid, limit), "ms");
    }
    print(name + "_peak_rss", peak_rss_mb(pid), "MB");
    const double quitting = now_ms();
    kill(pid, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 400 && !ended; ++i) {
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
        if (!ended)
            usleep(10'000);
    }
    print(name + "_quit", now_ms() - quitting, "ms");
    if (!ended)
        stop(pid);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    options.program = fs::canonical("/proc/self/exe").parent_path().parent_path() / "scrivlet";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            options.quick = true;
        else if (std::strcmp(argv[i], "--keep") == 0)
            options.keep = true;
        else if (std::strcmp(argv[i], "--edit-mode") == 0)
            options.edit_mode = true;
        else if (std::strcmp(argv[i], "--memory") == 0)
            options.memory_only = true;
        else if (std::strcmp(argv[i], "--find-bar") == 0)
            options.find_bar = true;
        else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc)
            options.program = argv[++i];
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            options.only = argv[++i];
        else if (std::strcmp(argv[i], "--at") == 0 && i + 1 < argc)
            options.at = argv[++i];
        else if (std::strcmp(argv[i], "--settle") == 0 && i + 1 < argc)
            options.settle = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--open") == 0 && i + 1 < argc)
            options.opened.push_back(fs::absolute(argv[++i]));
        else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc)
            options.mode = argv[++i];
        else if (std::strcmp(argv[i], "--large-editor") == 0)
            options.large_editor = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--input-method") == 0)
            options.input_method = true;
        else if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc)
            options.busy = argv[++i];
    }
    if (!fs::exists(options.program)) {
        std::fprintf(stderr, "no program at %s (build the scrivlet target)\n", options.program.c_str());
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / ("scrivlet-bench-typing-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    const Position start{"start", Where::Start};
    const Position middle{"middle", Where::Middle};
    const Position end{"end", Where::End};
    std::vector<DocumentCase> documents;
    auto add_markdown = [&](const std::string& name, std::size_t bytes, std::vector<Position> positions) {
        const fs::path path = folder / (name + ".md");
        write_file(path, generate_markdown(bytes, bytes));
        documents.push_back({name, path, std::move(positions)});
    };
    if (options.quick) {
        add_markdown("md_1mib", 1 << 20, {middle});
    } else {
        add_markdown("md_100kib", 100 << 10, {start, middle, end});
        add_markdown("md_1mib", 1 << 20, {start, middle, end});
        add_markdown("md_5mib", 5 << 20, {start, middle, end});
    }
    {
        const fs::path path = folder / "cpp_64kib.h";
        // Just under 64 KiB: the largest text coloured on every key.
        write_file(path, generate_cpp_header(62 << 10, 64));
        documents.push_back({"cpp_64kib", path, {middle}});
    }
    if (!options.quick) {
        const fs::path path = folder / "text_15mib.md";
        write_file(path, generate_markdown(15 << 20, 15));
        documents.push_back({"text_15mib", path, {middle}});
    }
    auto add_file = [&](const std::string& name, const std::string& extension, const std::string& text,
                        std::vector<Position> positions) {
        const fs::path path = folder / (name + extension);
        write_file(path, text);
        documents.push_back({name, path, std::move(positions)});
    };
    if (!options.quick)
        add_file("md_one_line_10mib", ".md", generate_one_line_markdown(10 << 20, 10), {start, end});
    for (const auto& [name, bytes] :
        {std::pair{"node_1mib", std::size_t{1} << 20}, std::pair{"node_5mib", std::size_t{5} << 20}}) {
        if (options.quick && bytes > (1 << 20))
            continue;
        const auto text = real_markdown(bytes);
        if (!text) {
            std::fprintf(stderr, "no Node.js API pages installed (nodejs): the real documents are left out\n");
            break;
        }
        const fs::path path = folder / (std::string(name) + ".md");
        write_file(path, *text);
        documents.push_back(
            {name, path, options.quick ? std::vector{middle} : std::vector{start, middle, end}, false, true});
        documents.push_back({std::string(name) + "_resized", path, {}, false, false, true});
        documents.push_back({std::string(name) + "_maximized", path, {}, false, false, false, true});
    }
    // A page with next to nothing to lay out, resized at once: what a resize
    // costs the display server and the widgets alone, the floor under the
    // figures of the larger pages.
    if (const auto small_page = real_markdown(std::size_t{16} << 10)) {
        const fs::path path = folder / "node_16kib.md";
        write_file(path, *small_page);
        documents.push_back({"node_16kib_resized", path, {}, false, false, true});
    }
    add_file("html_1mib", ".html", generate_html(1 << 20, 7),
        options.quick ? std::vector{middle} : std::vector{start, middle, end});
    add_file("html_nested_100k", ".html", generate_nested_divs(100'000), {start, end});
    add_file("csv_1mib", ".csv", generate_csv(1 << 20, 9), {middle});
    std::erase_if(
        documents, [&](const DocumentCase& document) { return document.name.find(options.only) == std::string::npos; });
    if (options.memory_only || options.large_editor || options.input_method || !options.opened.empty())
        documents.clear();
    if (options.find_bar)
        std::erase_if(documents,
            [](const DocumentCase& document) { return document.name != "md_5mib" && document.name != "text_15mib"; });

    const VirtualDisplay server;
    Display* display = server.display();
    if (!display) {
        std::fprintf(stderr, "cannot start Xvfb (scripts/setup-deps.sh installs it)\n");
        return 1;
    }
    setenv("DISPLAY", server.name().c_str(), 1);

    // The load beside the run, if asked for; stopped with its whole group.
    pid_t busy = -1;
    if (!options.busy.empty()) {
        busy = spawn_group("while :; do " + options.busy + "; done");
        print("busy_started_load_average", load_average(), "");
    }

    int failures = 0;
    if (options.input_method) {
        const fs::path markdown = folder / "ime_1mib.md";
        write_file(markdown, generate_markdown(1 << 20, 1 << 20));
        failures += run_input_method_case(display, options, "ime_md_1mib_first_row", markdown, Where::Start, folder);
        const fs::path paragraph = folder / "ime_long_paragraph.md";
        write_file(paragraph, long_paragraph_document());
        failures +=
            run_input_method_case(display, options, "ime_5000_character_line", paragraph, Where::Marker, folder);
    }
    for (const auto& document : documents)
        failures += run_case(display, options, document, folder);
    for (const auto& file : options.opened)
        failures += run_open_case(display, options, file, folder);
    if (options.large_editor)
        failures += run_large_editor_rounds(display, options, folder);
    if (options.opened.empty()
        && ((options.only.empty() && !options.find_bar && !options.large_editor && !options.input_method)
            || options.memory_only)) {
        const fs::path path = folder / "memory_5mib.md";
        write_file(path, generate_markdown(5 << 20, 5 << 20));
        failures += run_memory_case(display, options, "", path, folder);
        if (const auto real = real_markdown(5 << 20)) {
            const fs::path real_path = folder / "memory_node_5mib.md";
            write_file(real_path, *real);
            failures += run_memory_case(display, options, "_node", real_path, folder);
        }
    }

    if (busy > 0) {
        print("busy_end_load_average", load_average(), "");
        kill(-busy, SIGTERM);
        waitpid(busy, nullptr, 0);
    }
    if (!options.keep)
        fs::remove_all(folder);
    return failures ? 1 : 0;
}
