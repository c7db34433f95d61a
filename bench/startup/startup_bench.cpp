// Whole-program start-up: from starting the process to the main window's
// first paint, measured by starting the program with SCRIVLET_EXIT_AFTER_SHOW
// so that it ends right there. Runs on Qt's offscreen platform, and on a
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

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Platform {
    std::string name;
    std::vector<std::string> environment;
};

pid_t spawn(const std::vector<std::string>& argv_text, const std::vector<std::string>& env_text)
{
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
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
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
        const std::string_view name = std::string_view(text).substr(0, text.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" && name != "SPDLOG_LEVEL")
            entries.push_back(text);
    }
    entries.push_back("SCRIVLET_EXIT_AFTER_SHOW=1");
    entries.push_back("SCRIVLET_PROFILE_DIR=" + profile.string());
    entries.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    return entries;
}

// One start, in milliseconds; none when the program failed.
std::optional<double> time_one_start(const std::vector<std::string>& environment)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = spawn({SCRIVLET_PROGRAM}, environment);
    if (child < 0)
        return std::nullopt;
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// A private X server, stopped when this goes out of scope.
class Xvfb {
public:
    static std::optional<Xvfb> start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return std::nullopt;
        const pid_t pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                                 "1920x1080x24"},
                                current_environment());
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return std::nullopt;
        }
        char buffer[32] = {};
        const ssize_t count = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        if (count <= 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            return std::nullopt;
        }
        return Xvfb(pid, ":" + std::string(buffer, std::strcspn(buffer, "\n")));
    }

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
    Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}

    pid_t pid_;
    std::string display_;
};

bool measure(const Platform& platform, int runs)
{
    std::vector<double> times;
    // One unmeasured start warms the page cache and the font cache.
    time_one_start(platform.environment);
    for (int i = 0; i < runs; ++i) {
        const auto time = time_one_start(platform.environment);
        if (!time) {
            std::fprintf(stderr, "the program failed to start on %s\n", platform.name.c_str());
            return false;
        }
        times.push_back(*time);
    }
    std::sort(times.begin(), times.end());
    std::printf("startup_%s_median: %.1f ms\n", platform.name.c_str(), times[times.size() / 2]);
    std::printf("startup_%s_min: %.1f ms\n", platform.name.c_str(), times.front());
    std::printf("startup_%s_max: %.1f ms\n", platform.name.c_str(), times.back());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::string_view(argv[1]) == "--quick";
    const int runs = quick ? 5 : 30;

    const fs::path root = fs::temp_directory_path() / ("scrivlet-startup-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "profile" / "config");
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    const auto environment = base_environment(root / "profile", root / "runtime");

    bool ok = true;
    Platform offscreen{"offscreen", environment};
    offscreen.environment.push_back("QT_QPA_PLATFORM=offscreen");
    ok &= measure(offscreen, runs);

    if (auto xvfb = Xvfb::start()) {
        Platform x11{"xvfb", environment};
        x11.environment.push_back("QT_QPA_PLATFORM=xcb");
        x11.environment.push_back("DISPLAY=" + xvfb->display());
        ok &= measure(x11, runs);
    } else {
        std::fprintf(stderr, "Xvfb not available: measured offscreen only\n");
    }

    fs::remove_all(root);
    return ok ? 0 : 1;
}
