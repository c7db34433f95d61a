#pragma once

// load_average(), which every window figure is printed beside.
#include "bench/common/reference_runs.h"

#include <X11/Xlib.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace scrivlet::bench {

// A private Xvfb server: started on a display number of its own choosing
// (-displayfd), so that benchmarks and tests running at once never share
// one; stopped with the object.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // None when the server did not start.
    Display* display() const { return display_; }
    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

private:
    pid_t server_ = -1;
    Display* display_ = nullptr;
    std::string name_;
};

// Starts a program with its output discarded and `extra_environment`
// ("NAME=value") over this process's environment; -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_environment);

// SIGTERM, then SIGKILL after five seconds; reaps the process.
void stop(pid_t pid);

// The program's main window: a viewable top-level window whose title holds
// "Scrivlet"; 0 while there is none.
Window find_window(Display* display);

// Peak resident size of a running process, in MB (VmHWM).
double peak_rss_mb(pid_t pid);

// One benchmark figure, "name: value unit".
void print(const std::string& name, double value, const char* unit);

} // namespace scrivlet::bench
