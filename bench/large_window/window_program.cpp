/*
 * Launches the program as a child process whose profile, configuration, cache and runtime folders
 * are passed to it as environment paths under one folder. It then polls the display until a window
 * turns up. On success the child keeps running, and the caller gets its process id with the window
 * and has to stop it.
 */
#include "bench/large_window/window_program.h"

#include "bench/window/program_window.h"
#include "bench/window/window_probe.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace scrivlet::bench {

namespace fs = std::filesystem;

std::optional<std::pair<pid_t, Window>> start_program(Display* display, const fs::path& document,
    const fs::path& profile, bool experiment_mode, const fs::path& other_program)
{
    const fs::path runtime = profile / "run";
    fs::create_directories(profile / "config");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    // With no other program given, a benchmark at build/bench/x starts build/scrivlet.
    const fs::path program = other_program.empty()
        ? fs::canonical("/proc/self/exe").parent_path().parent_path() / "scrivlet"
        : other_program;
    std::vector<std::string> arguments{program.string(), document.string()};
    if (experiment_mode)
        arguments.insert(arguments.begin() + 1, "--engine-preview");
    const pid_t pid = spawn(arguments,
        {"SCRIVLET_PROFILE_DIR=" + profile.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
            "XDG_CONFIG_HOME=" + (profile / "config").string(), "XDG_CACHE_HOME=" + (profile / "cache").string(),
            "QT_QPA_PLATFORM=xcb", "SPDLOG_LEVEL=debug", "NO_COLOR=1"});
    if (pid < 0)
        return std::nullopt;
    const double started = now_ms();
    Window window = 0;
    while (!window && now_ms() - started < 60'000) {
        usleep(20'000);
        window = find_window(display);
    }
    // The child is stopped here because the caller gets no process id to stop it with.
    if (!window) {
        stop(pid);
        return std::nullopt;
    }
    return std::pair{pid, window};
}

} // namespace scrivlet::bench
