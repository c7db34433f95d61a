// Whole-program start-up: from starting the process to the main window's
// first paint, measured by starting the program with SCRIVLET_EXIT_AFTER_SHOW
// so that it ends right there, without a file and with a 1 MiB Markdown file
// opened in split mode and in edit mode, given on the command line or
// reopened from the last session. Beside the wall time, the UI
// thread's processor time until the paint (which the program reports), a
// figure that load from other programs on the machine does not inflate.
// Also the resident memory of the program holding a 5 MiB Markdown file in
// split mode once it has settled. Runs on Qt's offscreen platform, and on a
// private Xvfb server when one is installed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It has to stand outside the unnamed namespace, or
// it would name a different variable from the C library's.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// One way to run the program. `name` becomes part of each printed figure's name, and `environment`
// is the complete environment of the child, not a set of additions to the current one.
struct Platform {
    std::string name;
    std::vector<std::string> environment;
};

// Standard output goes to `stdout_fd` when one is given, else nowhere.
pid_t spawn(const std::vector<std::string>& argv_text, const std::vector<std::string>& env_text, int stdout_fd = -1)
{
    // The arrays only point into the caller's strings, which must stay alive until the spawn
    // returns. Both lists need a closing null pointer.
    std::vector<char*> argv;
    for (const auto& text : argv_text)
        argv.push_back(const_cast<char*>(text.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& text : env_text)
        envp.push_back(const_cast<char*>(text.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made by dup2 is not close-on-exec, so the child keeps its standard output even
    // when `stdout_fd` itself is closed at exec.
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    // The call returns an error number rather than -1, and may leave `child` unspecified on
    // failure, so it is set again. A bare program name is looked up in PATH.
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

std::vector<std::string> current_environment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

std::vector<std::string> base_environment(const fs::path& profile, const fs::path& runtime)
{
    std::vector<std::string> entries;
    for (const std::string& text : current_environment()) {
        // For "DISPLAY=:0" the name is the first seven characters. Comparing whole names keeps
        // variables that merely begin the same way.
        const std::string_view name = std::string_view(text).substr(0, text.find('='));
        // The display variables are dropped so that the caller's desktop cannot decide where the
        // program runs; main adds the ones each platform needs.
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" && name != "SPDLOG_LEVEL")
            entries.push_back(text);
    }
    entries.push_back("SCRIVLET_EXIT_AFTER_SHOW=1");
    entries.push_back("SCRIVLET_PROFILE_DIR=" + profile.string());
    entries.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    return entries;
}

// Times of one start, from two sources: `wall_ms` is measured here around the whole life of the
// child, `ui_cpu_ms` is the number the child prints.
struct StartTime {
    double wall_ms = 0;
    double ui_cpu_ms = 0;
};

// One start; none when the program failed.
std::optional<StartTime> time_one_start(
    const std::vector<std::string>& environment, const std::vector<std::string>& files)
{
    std::vector<std::string> argv{SCRIVLET_PROGRAM};
    argv.insert(argv.end(), files.begin(), files.end());
    int fds[2];
    // Close-on-exec keeps both original pipe ends out of the child, which gets only the copy that
    // becomes its standard output.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    // The clock starts before the spawn, so creating the process and loading the program are
    // counted.
    const auto start = std::chrono::steady_clock::now();
    // The parent's write end is closed straight after this. If it stayed open, the read loop below
    // would never see the end of the output.
    const pid_t child = spawn(argv, environment, fds[1]);
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[256];
    // Output is drained before waiting for the child; in the other order, a child that filled the
    // pipe would block and never exit.
    for (ssize_t count; (count = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(count));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Taken once the child has been reaped, so its shutdown after the first paint is part of the
    // wall time.
    const auto end = std::chrono::steady_clock::now();
    // A child ended by a signal counts as failed too, not only one with a non-zero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    StartTime time;
    time.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
    // atof reads the number at the start of the output and gives 0 when there is none.
    time.ui_cpu_ms = std::atof(output.c_str());
    return time;
}

// A private X server, stopped when this goes out of scope.
class Xvfb {
public:
    // Starts the server and waits until it reports its display. With -displayfd the server picks a
    // free display number itself and writes it to the given descriptor once it is ready, so no
    // number has to be guessed and no delay is needed.
    static std::optional<Xvfb> start()
    {
        // Plain pipe() is used here because the child must inherit the write end under the same
        // number that is passed in its arguments.
        int fds[2];
        if (::pipe(fds) != 0)
            return std::nullopt;
        const pid_t pid =
            spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1920x1080x24"},
                current_environment());
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return std::nullopt;
        }
        // The zero fill and the one byte held back keep the text terminated for strcspn. A reply
        // of "99" and a newline becomes ":99".
        char buffer[32] = {};
        const ssize_t count = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        // Zero means the server closed the pipe without a reply, for example because it exited. It
        // is still reaped here, since no object exists yet to do so.
        if (count <= 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            return std::nullopt;
        }
        return Xvfb(pid, ":" + std::string(buffer, std::strcspn(buffer, "\n")));
    }

    // Taking the pid leaves -1 behind, so the destructor of the emptied object does not stop the
    // server. Returning the object inside an optional relies on this move.
    Xvfb(Xvfb&& other) noexcept : pid_(std::exchange(other.pid_, -1)), display_(std::move(other.display_)) {}
    ~Xvfb()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    const std::string& display() const { return display_; }

private:
    // Private, so that an object exists only for a server that has reported its display. It takes
    // over stopping and reaping that process.
    Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}

    pid_t pid_;
    std::string display_;
};

// A Markdown text of mixed content: headings, prose, lists, tables, code.
void write_markdown(const fs::path& path, std::size_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::size_t written = 0;
    // Sections are written whole, so the file may run slightly past `bytes`. The text depends on
    // `i` alone: each run measures the same content, and the larger file begins with the sections
    // of the smaller.
    for (int i = 0; written < bytes; ++i) {
        const std::string n = std::to_string(i);
        std::string part = "## 第 " + n + " 节\n\n这是一段正文，带有 **粗体**、`代码` 和 [链接](other.md#" + n + ")。";
        // Paragraphs grow from no filler to 29 pieces and then start again. Section 3 gets three
        // pieces: Chinese, English, Chinese.
        for (int w = 0; w < i % 30; ++w)
            part += w % 2 ? " words of prose" : " 中文内容";
        part += "\n\n";
        // The block kinds repeat every 4 sections and the paragraph lengths every 30, so the same
        // pairing returns after 60 sections.
        switch (i % 4) {
        case 0: part += "- item\n- [ ] task\n  1. nested\n\n"; break;
        case 1: part += "| a | b |\n|---|--:|\n| " + n + " | x |\n\n"; break;
        case 2: part += "```cpp\nint f() { return " + n + "; }\n```\n\n"; break;
        default: part += "> quoted " + n + "\n\n"; break;
        }
        out << part;
        written += part.size();
    }
}

// A profile whose settings open Markdown in `mode` and, when `restored` is
// given, whose session reopens that file.
fs::path make_profile(
    const fs::path& root, const std::string& name, const std::string& mode, const std::optional<fs::path>& restored)
{
    const fs::path config = root / name / "config";
    fs::create_directories(config);
    // Each temporary stream closes at the end of its statement, so the files are complete before a
    // program starts with this profile.
    std::ofstream(config / "settings.json") << R"({"markdown_mode": ")" << mode << R"("})";
    if (restored) {
        // The path is put between the quotes unescaped, so it must hold no quote or backslash. The
        // session repeats the mode given in the settings, so the two agree.
        std::ofstream(config / "session.json") << R"({"documents": [{"path": ")" << restored->string()
                                               << R"(", "backup_id": "0a1b2c3d-0000-4000-8000-000000000001", "mode": ")"
                                               << mode << R"(", "dirty": false}], "active": 0})";
    }
    // The caller needs the profile folder itself, not the config folder inside it, for
    // SCRIVLET_PROFILE_DIR.
    return root / name;
}

// One kind of start to measure. `suffix` completes the names of its figures, and `times` gains one
// entry for each measured round.
struct Case {
    std::string suffix;
    std::vector<std::string> environment;
    std::vector<std::string> files;
    std::vector<StartTime> times;
};

// Takes a copy because it sorts. The list must not be empty. For an even count the upper middle
// value is used: 30 values give index 15, the 16th smallest, and 5 give index 2.
double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The cases take turns, so that a change of load on the machine falls on
// all of them alike.
bool measure(const Platform& platform, int runs, const fs::path& markdown, const fs::path& profiles)
{
    // Builds a platform environment with a profile of its own. The old entry is removed before the
    // new one is added, so the child finds just one profile folder.
    const auto with_profile = [&](const std::string& name, const std::string& mode, bool restored) {
        std::vector<std::string> environment = platform.environment;
        std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("SCRIVLET_PROFILE_DIR="); });
        const auto restored_file = restored ? std::optional(markdown) : std::nullopt;
        environment.push_back("SCRIVLET_PROFILE_DIR=" + make_profile(profiles, name, mode, restored_file).string());
        return environment;
    };
    // The case without a file comes first because the ratios at the end divide by it. The restored
    // cases pass no file, as the document comes from the session in their profile.
    std::vector<Case> cases{{"", platform.environment, {}, {}},
        {"_1mib_markdown", platform.environment, {markdown.string()}, {}},
        {"_1mib_markdown_edit", with_profile("edit", "Edit", false), {markdown.string()}, {}},
        {"_1mib_markdown_restored", with_profile("restored", "Split", true), {}, {}},
        {"_1mib_markdown_restored_edit", with_profile("restored-edit", "Edit", true), {}, {}}};
    // One unmeasured round warms the page cache and the font cache.
    for (int i = 0; i <= runs; ++i) {
        for (Case& one : cases) {
            const auto time = time_one_start(one.environment, one.files);
            // One failed start ends the measurement for this platform before any figure is
            // printed.
            if (!time) {
                std::fprintf(stderr, "the program failed to start on %s\n", platform.name.c_str());
                return false;
            }
            // Round 0 is the warm-up. With `runs` at 5 there are six rounds, and rounds 1 to 5
            // leave five times in each case.
            if (i > 0)
                one.times.push_back(*time);
        }
    }
    // Filled in the order of `cases`, so the same index finds a case and its wall and processor
    // medians.
    std::vector<std::pair<double, double>> medians;
    for (const Case& one : cases) {
        std::vector<double> wall;
        std::vector<double> cpu;
        for (const StartTime& time : one.times) {
            wall.push_back(time.wall_ms);
            cpu.push_back(time.ui_cpu_ms);
        }
        const char* name = platform.name.c_str();
        const char* suffix = one.suffix.c_str();
        medians.emplace_back(median_of(wall), median_of(cpu));
        std::printf("startup_%s%s_median: %.1f ms\n", name, suffix, medians.back().first);
        std::printf("startup_%s%s_min: %.1f ms\n", name, suffix, *std::min_element(wall.begin(), wall.end()));
        std::printf("startup_%s%s_max: %.1f ms\n", name, suffix, *std::max_element(wall.begin(), wall.end()));
        std::printf("startup_%s%s_ui_cpu_median: %.1f ms\n", name, suffix, medians.back().second);
    }
    // Starts at 1, since case 0 is the baseline. A median of 300 ms against a baseline of 200 ms
    // prints 1.50 x.
    for (std::size_t i = 1; i < cases.size(); ++i) {
        const char* name = platform.name.c_str();
        const char* suffix = cases[i].suffix.c_str();
        std::printf("startup_%s%s_ratio: %.2f x\n", name, suffix, medians[i].first / medians[0].first);
        std::printf("startup_%s%s_ui_cpu_ratio: %.2f x\n", name, suffix, medians[i].second / medians[0].second);
    }
    return true;
}

// Reads the resident size from /proc in KiB, or gives -1 when it cannot be found. A process that
// has exited but is not yet reaped has no VmRSS line, so -1 also tells the caller that the program
// has ended.
long resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number follows the six characters of the label, and atol skips the blanks between
        // them.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The program left running with the file for `settle_s` seconds; the last
// and the highest resident size seen.
bool measure_memory(const Platform& platform, const fs::path& markdown, int settle_s)
{
    std::vector<std::string> environment;
    for (const std::string& entry : platform.environment) {
        // Without this variable the program keeps running after its first paint, which sampling
        // its memory needs.
        if (entry.rfind("SCRIVLET_EXIT_AFTER_SHOW=", 0) != 0)
            environment.push_back(entry);
    }
    const pid_t child = spawn({SCRIVLET_PROGRAM, markdown.string()}, environment);
    if (child < 0)
        return false;
    long last = 0;
    long peak = 0;
    // Ten samples a second: 4 seconds give 40 of them.
    for (int i = 0; i < settle_s * 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long now = resident_kib(child);
        // The program ended early; `last` and `peak` keep what was seen until then.
        if (now < 0)
            break;
        last = now;
        peak = std::max(peak, now);
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    std::printf("rss_5mib_markdown_split_%s: %.1f MB\n", platform.name.c_str(), static_cast<double>(last) / 1024.0);
    std::printf(
        "rss_5mib_markdown_split_%s_peak: %.1f MB\n", platform.name.c_str(), static_cast<double>(peak) / 1024.0);
    // Fails only when no sample gave a size.
    return last > 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::string_view(argv[1]) == "--quick";
    const int runs = quick ? 5 : 30;

    const fs::path root = fs::temp_directory_path() / ("scrivlet-startup-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "profile" / "config");
    fs::create_directories(root / "runtime");
    // The XDG rules require a runtime folder that its owner alone can access.
    fs::permissions(root / "runtime", fs::perms::owner_all);
    const auto environment = base_environment(root / "profile", root / "runtime");
    fs::create_directories(root / "docs");
    const fs::path one_mib = root / "docs" / "start.md";
    const fs::path five_mib = root / "docs" / "large.md";
    // The shifts give 1,048,576 and 5,242,880 bytes.
    write_markdown(one_mib, 1 << 20);
    write_markdown(five_mib, 5 << 20);

    bool ok = true;
    Platform offscreen{"offscreen", environment};
    offscreen.environment.push_back("QT_QPA_PLATFORM=offscreen");
    // `&=` does not short-circuit, so the memory is still measured after a failed start-up
    // measurement.
    ok &= measure(offscreen, runs, one_mib, root / "profiles");
    ok &= measure_memory(offscreen, five_mib, quick ? 4 : 10);
    // That run's session would reopen the file at every later start.
    fs::remove_all(root / "profile");
    // The shared environment still names this folder, so it is created again, empty, for the runs
    // that follow.
    fs::create_directories(root / "profile" / "config");

    // The server lives until the end of this statement, so it outlasts the measurement and is
    // stopped before the files are removed.
    if (auto xvfb = Xvfb::start()) {
        Platform x11{"xvfb", environment};
        x11.environment.push_back("QT_QPA_PLATFORM=xcb");
        x11.environment.push_back("DISPLAY=" + xvfb->display());
        ok &= measure(x11, runs, one_mib, root / "profiles");
    } else {
        // A machine without Xvfb is no failure: `ok` keeps the offscreen result.
        std::fprintf(stderr, "Xvfb not available: measured offscreen only\n");
    }

    fs::remove_all(root);
    return ok ? 0 : 1;
}
