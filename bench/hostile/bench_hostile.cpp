// Opens each hostile document (built by make-corpus.pl beside this file)
// in the real program's window under a private Xvfb, in every view mode the
// document has, and runs each command on it: open with a new tab asked for
// (Ctrl+N) as soon as the window shows, closing that tab, a switch to each
// other mode and back, find (a query, three steps, closing the bar), format
// document, quit; in the one-line documents, their references, the same
// text in pieces and the dense Markdown documents (many formulas, emphasis
// openers, links or footnotes, megabytes of short blocks), where the editor
// shows, also a key typed at the text's
// start, middle and end, a scroll of three pages and undoing the keys. For
// each command it records the longest time the window did not answer a
// window-manager ping (sent every 10 ms, answered by the program's UI
// thread); for each run the program's peak resident memory and how long a
// quit signal takes to end it. Targets: every answer within
// 100 ms, memory under 1 GB, quit within 1 s. Last, a second start hands
// 10,000 paths that cannot be opened to a running program. The folders of
// the corpus open as the workspace instead (run_folder), and the flat and
// nested ones again for the wheel and the search box over their tree
// (run_folder_tree_hands).
//
// A command after which the window still does not answer at its limit ends
// the run: its figure is the time waited, the later commands are left out
// and the run counts as hung.
//
// The one-line documents have references of the same prose and size with
// a line break every hundred bytes or so; for each, the ratios of the open
// time (until the window answers steadily), the worst stall and the quit
// time, and of each editing command's stall, to its reference's in the same
// run are printed, with the load average at the start and the end.
//
// bench_hostile [--quick] [--program PATH] [--corpus FOLDER] [--only TEXT[,TEXT...]] [--keep]
// --corpus opens documents built earlier instead of building them; --only
// runs the documents whose file name holds one of the TEXTs; --keep leaves
// the built corpus and the profiles in place. Prints "name: value unit"
// lines.

#include "bench/window/program_window.h"
#include "bench/window/window_probe.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace scrivlet::bench;

namespace {

struct Options {
    bool quick = false;
    bool keep = false;
    fs::path program;
    std::optional<fs::path> corpus;
    std::string only;
};

struct Limits {
    double open_seconds = 40;
    double command_seconds = 15;
    // The program's own quit alarm ends it after 20 s.
    double quit_seconds = 25;
};

// Quick answers for this long end a command's watch.
constexpr double settled_seconds = 1.5;

struct Mode {
    const char* name;
    const char* setting;
    const char* key;
};

constexpr Mode modes[] = {{"edit", "Edit", "1"}, {"split", "Split", "2"}, {"preview", "Preview", "3"}};

// A query found in the one-line documents, and nowhere a step would stop long.
constexpr const char* find_query = "zqxdeep";
// The word found once, halfway through the one-line documents and their
// references.
constexpr const char* middle_query = "zqxmiddle";

// The figures compared with a one-line document's reference.
constexpr const char* compared_figures[] = {"_window_shown", "_open", "_key_at_start_stall", "_scroll_stall",
    "_key_at_middle_stall", "_key_at_end_stall", "_undo_stall", "_worst_stall", "_quit"};

bool has_view_modes(const fs::path& document)
{
    const std::string extension = document.extension().string();
    return extension == ".md" || extension == ".html" || extension == ".csv";
}

// Each run's figures by name ("hostile_one_line_1mib_md_edit_open"), for the
// ratios to the references.
std::map<std::string, double> recorded;

void record(const std::string& name, double value, const char* unit)
{
    recorded[name] = value;
    print(name, value, unit);
}

// The worst figures over every run.
struct Summary {
    double stall_ms = 0;
    double rss_mb = 0;
    double quit_ms = 0;
    int hung = 0;
    int failed = 0;
};

// One document opened in one mode: watches the window after each command.
class Run {
public:
    Run(Display* display, Window window, std::string name, const Limits& limits)
        : probe_(display, window),
          name_(std::move(name)),
          limits_(limits)
    {
    }

    // False when the window still does not answer at the limit.
    bool watch(const std::string& command, double seconds, double* quiet_since = nullptr)
    {
        const double started = now_ms();
        const double stall = probe_.watch(seconds, settled_seconds, quiet_since);
        const bool answered = now_ms() - started < seconds * 1e3;
        worst_ = std::max(worst_, stall);
        const auto known =
            std::find_if(stalls_.begin(), stalls_.end(), [&](const auto& entry) { return entry.first == command; });
        if (known == stalls_.end())
            stalls_.emplace_back(command, stall);
        else
            known->second = std::max(known->second, stall);
        return answered;
    }

    // The longest stall after each command, in the order they ran.
    void report() const
    {
        for (const auto& [command, stall] : stalls_)
            record(name_ + "_" + command + "_stall", stall, "ms");
        record(name_ + "_worst_stall", worst_, "ms");
    }

    bool command(const std::string& command) { return watch(command, limits_.command_seconds); }

    bool switch_modes(const Mode& opened)
    {
        for (const Mode& other : modes) {
            if (&other == &opened)
                continue;
            probe_.key(other.key, "Control_L");
            if (!command(std::string("mode_to_") + other.name))
                return false;
            probe_.key(opened.key, "Control_L");
            if (!command(std::string("mode_back_from_") + other.name))
                return false;
        }
        return true;
    }

    bool find()
    {
        probe_.key("f", "Control_L");
        if (!command("find_open"))
            return false;
        probe_.type_text(find_query, 40);
        if (!command("find_query"))
            return false;
        for (int step = 0; step < 3; ++step) {
            probe_.key("Return");
            if (!command("find_step"))
                return false;
        }
        probe_.key("Escape");
        return command("find_close");
    }

    // A key at the start, in the middle and at the end of the text, a
    // scroll of three pages, and the keys taken back.
    bool edit_across()
    {
        probe_.key("Home", "Control_L");
        probe_.key("x");
        if (!command("key_at_start"))
            return false;
        for (int page = 0; page < 3; ++page) {
            probe_.key("Page_Down");
            if (!command("scroll"))
                return false;
        }
        probe_.key("f", "Control_L");
        probe_.type_text(middle_query, 40);
        // Found once, so the step comes back to it.
        probe_.key("Return");
        probe_.key("Escape");
        if (!command("find_middle"))
            return false;
        probe_.key("x");
        if (!command("key_at_middle"))
            return false;
        probe_.key("End", "Control_L");
        probe_.key("x");
        if (!command("key_at_end"))
            return false;
        for (int step = 0; step < 3; ++step)
            probe_.key("z", "Control_L");
        return command("undo");
    }

    bool format()
    {
        probe_.key("f", "Shift_L", "Alt_L");
        return command("format");
    }

    // As a user does who opens a file and at once wants a new document: the
    // key waits behind whatever the window does first.
    void ask_for_new_tab() { probe_.key("n", "Control_L"); }

    bool close_new_tab()
    {
        probe_.key("w", "Control_L");
        return command("close_new_tab");
    }

    double worst() const { return worst_; }
    WindowProbe& probe() { return probe_; }

private:
    WindowProbe probe_;
    std::string name_;
    const Limits& limits_;
    double worst_ = 0;
    std::vector<std::pair<std::string, double>> stalls_;
};

// Sends the quit signal and waits for the process to end; the time it took,
// or the limit after which it was killed.
double quit(pid_t pid, double limit_seconds)
{
    const double sent = now_ms();
    kill(pid, SIGTERM);
    while (now_ms() - sent < limit_seconds * 1e3) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return now_ms() - sent;
        usleep(2'000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return now_ms() - sent;
}

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The one-line documents, their references, the same text in pieces and the
// dense Markdown documents, where the editor shows.
bool edited_across(const fs::path& document, const Mode& mode)
{
    const std::string name = document.filename().string();
    return std::strcmp(mode.name, "preview") != 0
        && (name.starts_with("one_line_") || name.starts_with("lines_") || name.starts_with("pieces_")
            || (name.starts_with("dense_") && document.extension() == ".md"));
}

// A program started under a profile of its own, and its window.
struct Started {
    pid_t pid = -1;
    Window window = 0;
    std::vector<std::string> environment;
};

// Starts the program with `arguments`; without a window by the limit it is
// quit again and the run counts as failed.
std::optional<Started> start_program(Display* display, const Options& options, const Limits& limits,
    const std::string& name, const std::vector<std::string>& arguments, const std::string& settings,
    const fs::path& folder, Summary& summary)
{
    const fs::path profile = folder / ("profile-" + name);
    const fs::path runtime = folder / ("run-" + name);
    fs::create_directories(profile / "config");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    write_file(profile / "config" / "settings.json", settings);
    Started started{.environment = {"SCRIVLET_PROFILE_DIR=" + profile.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                        "QT_QPA_PLATFORM=xcb"}};
    std::vector<std::string> command = {options.program.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const double start = now_ms();
    started.pid = spawn(command, started.environment);
    if (started.pid < 0) {
        std::fprintf(stderr, "cannot start %s\n", options.program.c_str());
        ++summary.failed;
        return std::nullopt;
    }
    while (!started.window && now_ms() - start < limits.open_seconds * 1e3
        && waitpid(started.pid, nullptr, WNOHANG) == 0) {
        usleep(20'000);
        started.window = find_window(display);
    }
    if (!started.window) {
        std::fprintf(stderr, "%s: no window appeared\n", name.c_str());
        print(name + "_quit", quit(started.pid, limits.quit_seconds), "ms");
        ++summary.failed;
        return std::nullopt;
    }
    record(name + "_window_shown", now_ms() - start, "ms");
    return started;
}

// The stalls of a run whose commands have ended.
void record_run(const Run& run, bool answered, const std::string& name, Summary& summary)
{
    run.report();
    if (!answered)
        print(name + "_hung", 1, "runs");
    summary.hung += answered ? 0 : 1;
    summary.stall_ms = std::max(summary.stall_ms, run.worst());
}

// The program's peak memory, then its quit.
void end_program(const Started& started, const std::string& name, const Limits& limits, Summary& summary)
{
    const double rss = peak_rss_mb(started.pid);
    print(name + "_peak_rss", rss, "MB");
    summary.rss_mb = std::max(summary.rss_mb, rss);
    const double quit_ms = quit(started.pid, limits.quit_seconds);
    record(name + "_quit", quit_ms, "ms");
    summary.quit_ms = std::max(summary.quit_ms, quit_ms);
}

void run_document(Display* display, const Options& options, const Limits& limits, const fs::path& document,
    const Mode& mode, const fs::path& folder, Summary& summary)
{
    std::string name = document.filename().string();
    std::replace(name.begin(), name.end(), '.', '_');
    name = "hostile_" + name + "_" + mode.name;
    const double started_at = now_ms();
    const auto started = start_program(display, options, limits, name, {document.string()},
        std::string(R"({"markdown_mode": ")") + mode.setting + R"(", "html_mode": ")" + mode.setting
            + R"(", "csv_mode": ")" + mode.setting + "\"}",
        folder, summary);
    if (!started)
        return;
    {
        Run run(display, started->window, name, limits);
        XSetInputFocus(display, started->window, RevertToParent, CurrentTime);
        run.ask_for_new_tab();
        double quiet_since = 0;
        const bool opened = run.watch("open", limits.open_seconds, &quiet_since);
        record(name + "_open", quiet_since - started_at, "ms");
        const bool answered = opened && run.close_new_tab() && (!has_view_modes(document) || run.switch_modes(mode))
            && run.find() && (!edited_across(document, mode) || run.edit_across()) && run.format();
        record_run(run, answered, name, summary);
    }
    end_program(*started, name, limits, summary);
}

// A second start hands paths that cannot be opened to the running program,
// as a script or a file manager may.
void run_hand_over(
    Display* display, const Options& options, const Limits& limits, const fs::path& folder, Summary& summary)
{
    const std::string name = "hostile_hand_over_10000_paths";
    const auto started = start_program(display, options, limits, name, {}, "{}", folder, summary);
    if (!started)
        return;
    {
        Run run(display, started->window, name, limits);
        const bool opened = run.watch("open", limits.open_seconds);
        std::vector<std::string> sent = {options.program.string()};
        for (int i = 0; i < 10'000; ++i)
            sent.push_back((folder / ("missing-" + std::to_string(i) + ".md")).string());
        const pid_t sender = spawn(sent, started->environment);
        const bool answered = opened && sender > 0 && run.command("hand_over");
        if (sender > 0)
            waitpid(sender, nullptr, 0);
        record_run(run, answered, name, summary);
    }
    end_program(*started, name, limits, summary);
}

// Whether any file the program keeps under its profile holds `word`: the
// session or a backup of typed text.
bool profile_holds(const fs::path& profile, const std::string& word)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(profile, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// A folder opened as the workspace, as the user met it: a new tab asked for
// as soon as the window shows and typed in, the side bar hidden and shown,
// every folder expanded (Ctrl+]) and at once another tab typed in, then
// quit; the typed words must be kept in the session or its backups.
void run_folder(Display* display, const Options& options, const Limits& limits, const fs::path& tree,
    const fs::path& folder, Summary& summary)
{
    const std::string name = "hostile_" + tree.filename().string();
    const double started_at = now_ms();
    const auto started = start_program(display, options, limits, name, {tree.string()}, "{}", folder, summary);
    if (!started)
        return;
    const std::string typed = "zqxtyped";
    {
        Run run(display, started->window, name, limits);
        XSetInputFocus(display, started->window, RevertToParent, CurrentTime);
        WindowProbe& keys = run.probe();
        run.ask_for_new_tab();
        double quiet_since = 0;
        const bool opened = run.watch("open", limits.open_seconds, &quiet_since);
        record(name + "_open", quiet_since - started_at, "ms");
        auto type = [&](const char* command) {
            keys.type_text(typed + " ", 40);
            return run.command(command);
        };
        auto press = [&](const char* command, const char* key, const char* modifier, const char* second = nullptr) {
            keys.key(key, modifier, second);
            return run.command(command);
        };
        const bool answered = opened && type("type") && press("sidebar_hide", "e", "Control_L", "Shift_L")
            && press("sidebar_show", "e", "Control_L", "Shift_L") && press("expand_all", "bracketright", "Control_L")
            && press("new_tab_after_expand", "n", "Control_L") && type("type_after_expand")
            && press("collapse_all", "bracketleft", "Control_L");
        record_run(run, answered, name, summary);
    }
    end_program(*started, name, limits, summary);
    record(name + "_typed_text_kept", profile_holds(folder / ("profile-" + name), typed) ? 1 : 0, "runs");
}

// Where the tree of a folder opened without a document sits in the window:
// its search button, and a point among its rows.
constexpr int tree_search_x = 144;
constexpr int tree_search_y = 56;
constexpr int tree_rows_x = 150;
constexpr int tree_rows_y = 400;
constexpr int wheel_notches = 40;

// Wheel notches over the tree's rows a frame apart, as a hand turns the
// wheel (X buttons 4 up, 5 down); the slowest answer meanwhile.
double turn_wheel(Display* display, Window window, WindowProbe& probe, unsigned button)
{
    int root_x = 0, root_y = 0;
    Window child = 0;
    XTranslateCoordinates(
        display, window, DefaultRootWindow(display), tree_rows_x, tree_rows_y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    double slowest = 0;
    for (int notch = 0; notch < wheel_notches; ++notch) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XFlush(display);
        slowest = std::max(slowest, probe.watch(0.016));
    }
    return slowest;
}

// The tree of a large folder in the user's hands: the nested one expanded
// whole first (Ctrl+]), the wheel turned down and up over its rows, then a
// filter typed into its search box over every file and cleared (Escape).
void run_folder_tree_hands(Display* display, const Options& options, const Limits& limits, const fs::path& tree,
    const fs::path& folder, Summary& summary)
{
    const std::string name = "hostile_" + tree.filename().string() + "_tree";
    const auto started = start_program(display, options, limits, name, {tree.string()}, "{}", folder, summary);
    if (!started)
        return;
    {
        Run run(display, started->window, name, limits);
        XSetInputFocus(display, started->window, RevertToParent, CurrentTime);
        WindowProbe& probe = run.probe();
        bool answered = run.watch("open", limits.open_seconds);
        if (answered && tree.filename().string().starts_with("folder_nested_")) {
            probe.key("bracketright", "Control_L");
            answered = run.command("expand_all");
        }
        auto wheel = [&](const char* command, unsigned button) {
            const double stall = turn_wheel(display, started->window, probe, button);
            record(name + "_" + command + "_turning_stall", stall, "ms");
            summary.stall_ms = std::max(summary.stall_ms, stall);
            return run.command(command);
        };
        answered = answered && wheel("wheel_down", 5) && wheel("wheel_up", 4);
        if (answered) {
            probe.click(tree_search_x, tree_search_y);
            answered = run.command("search_open");
        }
        if (answered) {
            probe.type_text("note-77", 40);
            answered = run.command("filter");
        }
        if (answered) {
            probe.key("Escape");
            answered = run.command("filter_cleared");
        }
        record_run(run, answered, name, summary);
    }
    end_program(*started, name, limits, summary);
}

// The documents make-corpus.pl wrote, in the order it names them.
std::vector<fs::path> build_corpus(const fs::path& folder, bool quick)
{
    fs::create_directories(folder);
    const fs::path script = fs::path(SCRIVLET_BENCH_HOSTILE_DIR) / "make-corpus.pl";
    const fs::path list = folder / "documents.txt";
    const std::string command = "perl '" + script.string() + "' '" + folder.string() + "'" + (quick ? " --quick" : "")
        + " > '" + list.string() + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::vector<fs::path> documents;
    std::ifstream names(list);
    for (std::string line; std::getline(names, line);)
        documents.push_back(folder / line);
    return documents;
}

// For each one-line document run with its reference in the same mode.
void print_ratios()
{
    const std::string prefix = "hostile_one_line_";
    for (const auto& [name, value] : recorded) {
        if (name.rfind(prefix, 0) != 0 || !name.ends_with("_open"))
            continue;
        const std::string run = name.substr(0, name.size() - std::string("_open").size());
        const std::string reference = "hostile_lines_" + run.substr(prefix.size());
        if (!recorded.contains(reference + "_open"))
            continue;
        for (const char* figure : compared_figures) {
            const double theirs = recorded.contains(reference + figure) ? recorded[reference + figure] : 0;
            if (theirs > 0 && recorded.contains(run + figure))
                print(run + figure + "_to_reference", recorded[run + figure] / theirs, "x");
        }
    }
}

bool chosen(const fs::path& document, const std::string& only)
{
    const std::string name = document.filename().string();
    for (std::size_t start = 0; start <= only.size();) {
        const std::size_t end = std::min(only.find(',', start), only.size());
        if (name.find(only.substr(start, end - start)) != std::string::npos)
            return true;
        start = end + 1;
    }
    return false;
}

std::vector<fs::path> corpus_documents(const fs::path& folder)
{
    std::vector<fs::path> documents;
    std::ifstream names(folder / "documents.txt");
    for (std::string line; std::getline(names, line);)
        documents.push_back(folder / line);
    return documents;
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
        else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc)
            options.program = argv[++i];
        else if (std::strcmp(argv[i], "--corpus") == 0 && i + 1 < argc)
            options.corpus = fs::absolute(argv[++i]);
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            options.only = argv[++i];
    }
    if (!fs::exists(options.program)) {
        std::fprintf(stderr, "no program at %s (build the scrivlet target)\n", options.program.c_str());
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / ("scrivlet-bench-hostile-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<fs::path> documents =
        options.corpus ? corpus_documents(*options.corpus) : build_corpus(folder / "corpus", options.quick);
    if (documents.empty()) {
        std::fprintf(stderr, "no documents (make-corpus.pl needs perl)\n");
        return 1;
    }
    std::erase_if(documents, [&](const fs::path& document) { return !chosen(document, options.only); });

    Limits limits;
    if (options.quick)
        limits = {15, 8, 25};
    const VirtualDisplay server;
    if (!server.display()) {
        std::fprintf(stderr, "cannot start Xvfb (scripts/setup-deps.sh installs it)\n");
        return 1;
    }
    setenv("DISPLAY", server.name().c_str(), 1);

    Summary summary;
    print("hostile_load_average_start", load_average(), "");
    for (const fs::path& document : documents) {
        if (fs::is_directory(document)) {
            run_folder(server.display(), options, limits, document, folder, summary);
            const std::string tree = document.filename().string();
            if (tree.starts_with("folder_flat_") || tree.starts_with("folder_nested_"))
                run_folder_tree_hands(server.display(), options, limits, document, folder, summary);
            continue;
        }
        for (const Mode& mode : modes) {
            // Documents without view modes show the editor in each; a quick
            // run opens every document once.
            if (&mode != &modes[0] && (options.quick || !has_view_modes(document)))
                continue;
            run_document(server.display(), options, limits, document, mode, folder, summary);
        }
    }
    if (chosen("hand_over", options.only))
        run_hand_over(server.display(), options, limits, folder, summary);
    print("hostile_load_average_end", load_average(), "");
    print_ratios();
    print("hostile_worst_stall", summary.stall_ms, "ms");
    print("hostile_worst_peak_rss", summary.rss_mb, "MB");
    print("hostile_worst_quit", summary.quit_ms, "ms");
    print("hostile_hung_runs", summary.hung, "runs");
    if (!options.keep)
        fs::remove_all(folder);
    return summary.failed ? 1 : 0;
}
