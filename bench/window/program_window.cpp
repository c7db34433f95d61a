/*
 * Runs programs under test on a private X server and collects what a benchmark needs from outside
 * them: their window, their peak memory and a line per figure. VirtualDisplay starts its server
 * through spawn(), reads the chosen display number from a pipe, connects and warms the screen; its
 * destructor closes the connection and then calls stop(). A program started with that display's
 * name in its environment can be looked up with find_window(), which gives 0 until a matching
 * window is viewable.
 */
#include "bench/window/program_window.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace scrivlet::bench {

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_environment)
{
    std::vector<std::string> environment_text;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        // Names are compared up to and including the equals sign, so an inherited "DISPLAY=:0"
        // gives way to an extra "DISPLAY=:7" while "DISPLAY_X=1" stays. Dropping the old entry
        // keeps the name from appearing twice.
        const bool replaced =
            std::any_of(extra_environment.begin(), extra_environment.end(), [&](const std::string& extra) {
                return text.substr(0, text.find('=') + 1) == extra.substr(0, extra.find('=') + 1);
            });
        if (!replaced)
            environment_text.emplace_back(text);
    }
    environment_text.insert(environment_text.end(), extra_environment.begin(), extra_environment.end());
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // These pointers refer into environment_text, which must not grow or move until the spawn call
    // has returned.
    std::vector<char*> envp;
    for (auto& entry : environment_text)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp() searches PATH and returns an error number directly, so zero is the only
    // success.
    const int status = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return status == 0 ? pid : -1;
}

namespace {

std::optional<std::string> window_name(Display* display, Window window)
{
    XTextProperty property{};
    if (!XGetWMName(display, window, &property) || !property.value)
        return std::nullopt;
    // The text belongs to Xlib, so it is copied by its counted length before being freed.
    std::string name(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return name;
}

// A fresh display server's frame buffer is memory nothing has touched yet:
// the first window drawn on it waits while the server faults in every page
// of the screen it copies the window's frame to, tens of milliseconds and
// on a busy machine over a hundred, a cost no later window pays. The screen
// is filled once first, so that this cost falls on no program's window.
void touch_frame_buffer(Display* display)
{
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    GC context = XCreateGC(display, root, 0, nullptr);
    XSetForeground(display, context, BlackPixel(display, screen));
    XFillRectangle(display, root, context, 0, 0, static_cast<unsigned>(DisplayWidth(display, screen)),
        static_cast<unsigned>(DisplayHeight(display, screen)));
    XFreeGC(display, context);
    // Waits until the server has carried out the fill; a request still queued would leave the cost
    // to a later window.
    XSync(display, False);
}

} // namespace

VirtualDisplay::VirtualDisplay()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    // The server writes the number it chose to the descriptor it is given.
    server_ =
        spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {});
    ::close(fds[1]);
    char buffer[32] = {};
    // With this process's write end closed, a server that exits early ends the read with 0 instead
    // of blocking it. The last byte of the buffer stays zero, so "7" and a newline become ":7".
    const ssize_t count = server_ > 0 ? ::read(fds[0], buffer, sizeof buffer - 1) : 0;
    ::close(fds[0]);
    if (count <= 0)
        return;
    name_ = ":" + std::string(buffer, std::strcspn(buffer, "\n"));
    display_ = XOpenDisplay(name_.c_str());
    if (display_)
        touch_frame_buffer(display_);
}

VirtualDisplay::~VirtualDisplay()
{
    // The connection closes while the server still runs, since Xlib treats a lost server as a
    // fatal error.
    if (display_)
        XCloseDisplay(display_);
    stop(server_);
}

void stop(pid_t pid)
{
    // A failed spawn() gives -1, and kill() would take 0 or -1 as a whole group of processes.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // Checks before each sleep, so a process that has already exited costs no wait; 100 rounds of
    // 50 ms make the five seconds.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(50'000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

Window find_window(Display* display)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        const auto name = window_name(display, children[i]);
        // The width test passes over small windows that carry the same title.
        if (name && name->find("Scrivlet") != std::string::npos && attributes.width > 300)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

double peak_rss_mb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel gives the value in kB: "VmHWM: 204800 kB" yields 200. std::stod skips the
        // leading blanks and stops at the unit; a process without this line yields 0.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

void print(const std::string& name, double value, const char* unit)
{
    std::printf("%s: %.2f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

} // namespace scrivlet::bench
