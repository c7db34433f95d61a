#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scrivlet::bench {

struct Band {
    int x0 = 0;
    int x1 = 1 << 30;
    int y0 = 0;
    int y1 = 1 << 30;
};

// Figures of one typing run, in milliseconds.
struct TypingFigures {
    std::vector<double> latencies; // key to the first repaint in the band
    int missed = 0; // keys with no repaint before the next key
    double longest_stall = 0; // slowest answer of the UI thread meanwhile
    // Each counted key with its latency, -1 when missed.
    std::vector<std::pair<char, double>> keys;
};

struct KeySummary {
    double median = 0;
    double worst = 0;
};

// Prints a typing run's median, 90th percentile and worst key, its missed
// keys and the UI thread's longest stall, under `name`; the summary is none
// when no key was counted.
std::optional<KeySummary> report_keys(const std::string& name, TypingFigures figures);

// Drives one top-level window of another process: XTest keys, XDamage
// repaints and window-manager pings, whose answer comes from the program's
// UI thread and so times how long it is busy.
class WindowProbe {
public:
    WindowProbe(Display* display, Window window);
    ~WindowProbe();
    WindowProbe(const WindowProbe&) = delete;
    WindowProbe& operator=(const WindowProbe&) = delete;

    // Pings for `seconds` at most and returns the slowest answer; stops early
    // once the answers have stayed quick for `quiet_seconds`. `quiet_since`
    // receives when they last turned quick.
    double watch(double seconds, double quiet_seconds = 1e9, double* quiet_since = nullptr);
    void key(const char* keysym_name, const char* modifier = nullptr, const char* second_modifier = nullptr);
    void type_text(const std::string& text, double pause_ms);
    // A left click at a point of the window.
    void click(int x, int y);
    // The caret line's rectangle, found from the caret's blinking; the
    // whole window when it does not blink.
    Band caret_band(double seconds);
    TypingFigures type(const std::string& text, int keys, int warm_up, double interval_ms, const Band& band);
    // Pings for `seconds` and returns when the last repaint in `band` came
    // meanwhile (on now_ms's clock), or `none` when none came.
    double last_repaint(double seconds, const Band& band, double none);

private:
    struct Damage;
    void ping();
    void pump(double until_ms, const Band* band, double key_sent, double* latency, std::vector<XRectangle>* seen,
        double* last_in_band = nullptr);

    Display* display_;
    Window window_;
    unsigned long damage_ = 0;
    int damage_event_ = 0;
    Atom protocols_ = 0;
    Atom ping_atom_ = 0;
    long next_ping_ = 1;
    long answered_ = 0;
    std::vector<double> ping_sent_;
    double last_ping_ms_ = 0;
    double stall_ = 0;
};

double now_ms();

} // namespace scrivlet::bench
