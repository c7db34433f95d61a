/*
 * Measures from outside how quickly a program's window repaints after input and how long its event
 * loop stays busy. Input goes in as synthetic XTest events, repaints come back as damage events,
 * and numbered pings that the program echoes show when it is responsive. Everything that waits
 * goes through pump(), which sends pings, matches their answers and records the longest wait in
 * stall_. That field only grows inside pump(), so watch() and type() clear it before each measured
 * slice. A typical run finds the line being edited with caret_band(), passes that band to type()
 * and prints the result with report_keys().
 */
#include "bench/window/window_probe.h"

#include "bench/window/program_window.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <algorithm>
#include <map>
#include <poll.h>
#include <time.h>

namespace scrivlet::bench {

namespace {

constexpr double ping_every_ms = 10;

bool overlaps(const XRectangle& rect, const Band& band)
{
    // Edges are half open: a rectangle that ends exactly where the band begins does not overlap
    // it.
    return rect.x < band.x1 && rect.x + rect.width > band.x0 && rect.y < band.y1 && rect.y + rect.height > band.y0;
}

} // namespace

double now_ms()
{
    // The monotonic clock keeps intervals right when the wall clock is adjusted. 2 s and
    // 500,000,000 ns give 2500.
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

WindowProbe::WindowProbe(Display* display, Window window) : display_(display), window_(window)
{
    int error_base = 0;
    XDamageQueryExtension(display_, &damage_event_, &error_base);
    // Raw rectangles report every drawn area as its own event, with no need to subtract damage
    // between events, so repeated repaints of one place are all seen.
    damage_ = XDamageCreate(display_, window_, XDamageReportRawRectangles);
    protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    ping_atom_ = XInternAtom(display_, "_NET_WM_PING", False);
    // The program answers a ping by sending it back to the root window.
    XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask | SubstructureNotifyMask);
    // Makes sure the server has set up the damage reports and the event selection before the first
    // key or ping is sent.
    XSync(display_, False);
}

WindowProbe::~WindowProbe()
{
    XDamageDestroy(display_, damage_);
    XSync(display_, False);
}

void WindowProbe::ping()
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = protocols_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping_atom_);
    // The program echoes this number unchanged, which pairs the answer with its sending time: ping
    // n is at index n - 1 of ping_sent_. One entry must therefore be added for each number used.
    event.xclient.data.l[1] = next_ping_++;
    event.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(display_, window_, False, NoEventMask, &event);
    XFlush(display_);
    last_ping_ms_ = now_ms();
    ping_sent_.push_back(last_ping_ms_);
}

// Handles events until `until_ms`, pinging on the way. A damage rectangle in
// the band after `key_sent` sets `latency` once, and `last_in_band` each time.
void WindowProbe::pump(double until_ms, const Band* band, double key_sent, double* latency,
    std::vector<XRectangle>* seen, double* last_in_band)
{
    const int fd = ConnectionNumber(display_);
    for (;;) {
        const double now = now_ms();
        if (now >= until_ms) {
            // A ping still unanswered counts as busy for as long as it waits.
            const auto oldest = static_cast<std::size_t>(answered_);
            // Numbers start at 1, so the highest answered number is also the index of the first
            // ping after it. With answered_ at 3 and five pings sent, index 3 is ping 4, the
            // oldest still waiting.
            if (oldest < ping_sent_.size())
                stall_ = std::max(stall_, now - ping_sent_[oldest]);
            return;
        }
        if (now - last_ping_ms_ >= ping_every_ms)
            ping();
        if (!XPending(display_)) {
            // Sleeps until the deadline or the next ping, whichever is nearer, and wakes early for
            // an event. The floor of 1 ms keeps a remainder such as 0.4 ms from turning into a
            // busy loop.
            const double wait = std::min(until_ms - now, last_ping_ms_ + ping_every_ms - now);
            pollfd descriptor{fd, POLLIN, 0};
            poll(&descriptor, 1, std::max(1, static_cast<int>(wait)));
        }
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            const double at = now_ms();
            if (event.type == damage_event_ + XDamageNotify) {
                const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
                if (seen)
                    seen->push_back(damage.area);
                const bool in_band = band && overlaps(damage.area, *band);
                // A negative latency means no repaint yet, so only the first one in the band is
                // timed; callers must set it below zero beforehand.
                if (latency && *latency < 0 && in_band)
                    *latency = at - key_sent;
                if (last_in_band && in_band)
                    *last_in_band = at;
            } else if (event.type == ClientMessage && event.xclient.message_type == protocols_
                && static_cast<Atom>(event.xclient.data.l[0]) == ping_atom_) {
                const long number = event.xclient.data.l[1];
                if (number >= 1 && static_cast<std::size_t>(number) <= ping_sent_.size()) {
                    stall_ = std::max(stall_, at - ping_sent_[static_cast<std::size_t>(number) - 1]);
                    answered_ = std::max(answered_, number);
                }
            }
        }
    }
}

double WindowProbe::watch(double seconds, double quiet_seconds, double* quiet_since_out)
{
    const double start = now_ms();
    const double end = start + seconds * 1e3;
    double slowest = 0;
    double quiet_since = start;
    while (now_ms() < end) {
        // Only the maximum is cleared. A ping left unanswered by the previous slice keeps its
        // sending time, so a stall longer than one 50 ms slice is still measured in full.
        stall_ = 0;
        pump(std::min(end, now_ms() + 50), nullptr, 0, nullptr, nullptr);
        const double slice = stall_;
        slowest = std::max(slowest, slice);
        // A wait above 20 ms restarts the quiet period, and watching ends early once quiet_seconds
        // pass without one. The moment the quiet began goes to quiet_since_out.
        if (slice > 20)
            quiet_since = now_ms();
        if (now_ms() - quiet_since >= quiet_seconds * 1e3)
            break;
    }
    if (quiet_since_out)
        *quiet_since_out = quiet_since;
    return slowest;
}

double WindowProbe::last_repaint(double seconds, const Band& band, double none)
{
    double last = none;
    pump(now_ms() + seconds * 1e3, &band, 0, nullptr, nullptr, &last);
    return last;
}

void WindowProbe::key(const char* keysym_name, const char* modifier, const char* second_modifier)
{
    const auto code_of = [this](const char* name) {
        return name ? XKeysymToKeycode(display_, XStringToKeysym(name)) : KeyCode(0);
    };
    const KeyCode code = code_of(keysym_name);
    const KeyCode held[] = {code_of(modifier), code_of(second_modifier)};
    // Modifiers go down before the key and come up after it, so the program sees the full chord
    // and nothing stays held for later keys. An absent modifier has code 0 and is skipped.
    for (const KeyCode modifier_code : held) {
        if (modifier_code)
            XTestFakeKeyEvent(display_, modifier_code, True, CurrentTime);
    }
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    for (const KeyCode modifier_code : held) {
        if (modifier_code)
            XTestFakeKeyEvent(display_, modifier_code, False, CurrentTime);
    }
    XFlush(display_);
}

void WindowProbe::type_text(const std::string& text, double pause_ms)
{
    for (const char c : text) {
        // Letters and digits are their own keysym names, but the blank has to be spelled out.
        const std::string name = c == ' ' ? "space" : std::string(1, c);
        key(name.c_str());
        pump(now_ms() + pause_ms, nullptr, 0, nullptr, nullptr);
    }
}

void WindowProbe::click(int x, int y)
{
    int root_x = 0, root_y = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates, while x and y are relative to the window.
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display_, -1, root_x, root_y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
}

Band WindowProbe::caret_band(double seconds)
{
    std::vector<XRectangle> seen;
    pump(now_ms() + seconds * 1e3, nullptr, 0, nullptr, &seen);
    // The blinking caret repaints the same line rectangle again and again.
    std::map<std::tuple<int, int, int, int>, int> counts;
    for (const auto& rect : seen) {
        // Keeps shapes that could be one line of text and drops tall repaints and narrow slivers.
        if (rect.height <= 80 && rect.width >= 40)
            ++counts[{rect.x, rect.y, rect.width, rect.height}];
    }
    Band band;
    // Starting at 1 means a rectangle must repeat to be chosen; if none does, the band keeps its
    // default value. On a tie the first in map order stays. A line at y 100 with height 20 gives a
    // band from 60 to 160.
    int best = 1;
    for (const auto& [rect, count] : counts) {
        if (count <= best)
            continue;
        best = count;
        const auto [x, y, width, height] = rect;
        // The line may wrap or shift by a line or two while typing.
        band = {x, x + width, y - 2 * height, y + 3 * height};
    }
    return band;
}

TypingFigures WindowProbe::type(const std::string& text, int keys, int warm_up, double interval_ms, const Band& band)
{
    TypingFigures figures;
    double worst_stall = 0;
    for (int i = 0; i < keys + warm_up; ++i) {
        // The text repeats when it runs out and must not be empty. Warm-up keys use it up too:
        // after 3 of them, measuring starts at the fourth character.
        const char c = text[static_cast<std::size_t>(i) % text.size()];
        const std::string name = c == ' ' ? "space" : std::string(1, c);
        const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name.c_str()));
        stall_ = 0;
        double latency = -1;
        const double sent = now_ms();
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
        // Runs for the whole interval even after the repaint has arrived, which keeps the keys
        // evenly paced. A repaint later than that leaves the latency at -1 and the key counts as
        // missed.
        pump(sent + interval_ms, &band, sent, &latency, nullptr);
        if (i < warm_up)
            continue;
        worst_stall = std::max(worst_stall, stall_);
        figures.keys.emplace_back(c, latency);
        if (latency < 0)
            ++figures.missed;
        else
            figures.latencies.push_back(latency);
    }
    figures.longest_stall = worst_stall;
    return figures;
}

std::optional<KeySummary> report_keys(const std::string& name, TypingFigures figures)
{
    auto& times = figures.latencies;
    std::sort(times.begin(), times.end());
    std::optional<KeySummary> summary;
    if (!times.empty()) {
        // Sorting comes first because these are picked by position: of 20 times, index 10 is the
        // median, 18 the p90 and 19 the worst. Missed keys are not among them, so they are printed
        // separately, and with no times at all the summary stays empty.
        summary = KeySummary{times[times.size() / 2], times.back()};
        print(name + "_median", summary->median, "ms");
        print(name + "_p90", times[times.size() * 9 / 10], "ms");
        print(name + "_worst", summary->worst, "ms");
    }
    print(name + "_missed", figures.missed, "keys");
    print(name + "_ui_stall_max", figures.longest_stall, "ms");
    return summary;
}

} // namespace scrivlet::bench
