// The bulk bar's regular-expression find, driven through the real window.
// The bar's place and its two option buttons are found from the screen:
// the pixels that change when Ctrl+F opens it, and in them the groups of
// drawn columns counted from the right (close, next, previous, regular
// expression, case). A find ends on screen with the bar's repaint showing
// the count; the program's processor time tells when no more is coming.

#include "bench/large_window/bulk_find_window.h"

#include "bench/common/process_time.h"
#include "bench/common/reference_runs.h"
#include "bench/large_window/in_process_search.h"
#include "bench/large_window/window_program.h"
#include "bench/window/program_window.h"
#include "bench/window/window_probe.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace scrivlet::bench {

namespace {

namespace fs = std::filesystem;

// Every error line of the generated log says how long a call took: almost
// always in digits, a few hundred times per gigabyte in a word. The first
// pattern matches on every error line, the second rarely, though every
// error line is a candidate for it.
struct FindCase {
    const char* name;
    const char* pattern;
};
constexpr FindCase find_cases[] = {
    {"frequent_error_took", "ERROR.*took [0-9]+ ms"},
    {"error_took_word", "ERROR.*took [a-z]+ ms"},
};

// The bar waits this long after the last key before it searches; a repaint
// before it still belongs to the typing.
constexpr double search_delay_ms = 200;
constexpr double bar_wait_ms = 220;
// Typed into the text with the bar open.
constexpr const char* typed_keys = "abcdefghij klmnopqrst uvwxyz ";
constexpr double find_limit_ms = 120'000;
constexpr double open_limit_ms = 300'000;

// More than one clock tick of processor time in a slice counts as work.
constexpr double busy_cpu_ms = 10;

// Waits until the program has stayed idle for 1.5 s; false after `limit_ms`.
bool wait_idle(WindowProbe& probe, pid_t pid, double limit_ms)
{
    const double end = now_ms() + limit_ms;
    double spent = cpu_ms(pid);
    double idle_since = now_ms();
    while (now_ms() < end) {
        probe.watch(0.25);
        const double spent_now = cpu_ms(pid);
        if (spent_now - spent > busy_cpu_ms)
            idle_since = now_ms();
        spent = spent_now;
        if (now_ms() - idle_since >= 1500)
            return true;
    }
    return false;
}

struct ImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, ImageDeleter>;

Image grab(Display* display, Window window, int width, int height)
{
    return Image(XGetImage(
        display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap));
}

int colour_distance(unsigned long a, unsigned long b)
{
    int distance = 0;
    for (int shift : {0, 8, 16})
        distance += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return distance;
}

struct Box {
    int x0 = 1 << 30;
    int y0 = 1 << 30;
    int x1 = -1; // exclusive
    int y1 = -1;

    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Box changed_box(XImage* before, XImage* after, int width, int height)
{
    Box box;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (XGetPixel(before, x, y) == XGetPixel(after, x, y))
                continue;
            box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
        }
    }
    return box;
}

// The spans of columns in `box` that hold anything drawn on the bar's
// background (its most common colour), split where a few columns are bare.
std::vector<std::pair<int, int>> drawn_groups(XImage* image, const Box& box)
{
    std::map<unsigned long, int> counts;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            ++counts[XGetPixel(image, x, y)];
    const unsigned long background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
    })->first;
    constexpr int gap = 6;
    std::vector<std::pair<int, int>> groups;
    for (int x = box.x0; x < box.x1; ++x) {
        bool drawn = false;
        for (int y = box.y0; y < box.y1 && !drawn; ++y)
            drawn = colour_distance(XGetPixel(image, x, y), background) > 60;
        if (!drawn)
            continue;
        if (groups.empty() || x - groups.back().second > gap)
            groups.emplace_back(x, x);
        else
            groups.back().second = x;
    }
    return groups;
}

// Where the open bar is and the middles of its case and regex buttons.
struct BarPlace {
    Box box;
    int case_x = 0;
    int regex_x = 0;
    int y = 0;
};

std::optional<BarPlace> find_bar(XImage* before, XImage* after, int width, int height)
{
    const Box box = changed_box(before, after, width, height);
    if (box.empty())
        return std::nullopt;
    const auto groups = drawn_groups(after, box);
    // From the right: close, next, previous, regular expression, case.
    if (groups.size() < 5)
        return std::nullopt;
    const auto middle = [&](std::size_t from_right) {
        const auto& group = groups[groups.size() - 1 - from_right];
        return (group.first + group.second) / 2;
    };
    return BarPlace{box, middle(4), middle(3), (box.y0 + box.y1) / 2};
}

bool differs(XImage* a, XImage* b, int x0, int x1, int y0, int y1)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (XGetPixel(a, x, y) != XGetPixel(b, x, y))
                return true;
    return false;
}

void move_pointer(Display* display, Window window, int x, int y)
{
    int root_x = 0, root_y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    XFlush(display);
}

// Types text with the shift key where the keyboard needs it.
void type_pattern(Display* display, WindowProbe& probe, const std::string& text)
{
    static const std::map<char, const char*> names{{' ', "space"}, {'.', "period"}, {'*', "asterisk"},
        {'[', "bracketleft"}, {']', "bracketright"}, {'+', "plus"}, {'-', "minus"}};
    for (const char c : text) {
        const auto named = names.find(c);
        const std::string name = named != names.end() ? named->second : std::string(1, c);
        const KeySym symbol = XStringToKeysym(name.c_str());
        const KeyCode code = XKeysymToKeycode(display, symbol);
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
        probe.key(name.c_str(), shifted ? "Shift_L" : nullptr);
    }
}

// Seconds from `typed` to the bar's last repaint in `band` once the search
// has run and the program has been quiet for half a second; negative when
// none came within the limit.
double until_shown(WindowProbe& probe, pid_t pid, const Band& band, double typed)
{
    double shown = -1;
    double spent = cpu_ms(pid);
    double busy_until = typed;
    while (now_ms() - typed < find_limit_ms) {
        shown = probe.last_repaint(0.1, band, shown);
        const double spent_now = cpu_ms(pid);
        if (spent_now - spent > busy_cpu_ms)
            busy_until = now_ms();
        spent = spent_now;
        if (shown > typed + search_delay_ms && now_ms() - std::max(shown, busy_until) >= 500)
            return (shown - typed) / 1e3;
    }
    return -1;
}

std::string first_line(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Opens the bar and sets it to case-sensitive regular expressions; the band
// where its count and buttons repaint, or none when the bar was not found.
std::optional<Band> prepare_bar(Display* display, Window window, WindowProbe& probe)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    const int width = attributes.width;
    const int height = attributes.height;
    // The pointer rests on the status bar, away from every button.
    move_pointer(display, window, 10, height - 5);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    probe.watch(0.5, 0.3);
    const Image closed = grab(display, window, width, height);
    probe.key("f", "Control_L");
    probe.watch(0.8, 0.5);
    const Image opened = grab(display, window, width, height);
    if (!closed || !opened)
        return std::nullopt;
    const auto bar = find_bar(closed.get(), opened.get(), width, height);
    if (!bar)
        return std::nullopt;
    for (const int x : {bar->case_x, bar->regex_x}) {
        probe.click(x, bar->y);
        probe.watch(0.4, 0.3);
    }
    move_pointer(display, window, 10, height - 5);
    probe.watch(0.5, 0.3);
    const Image toggled = grab(display, window, width, height);
    // A checked button is drawn differently; both must have changed.
    for (const int x : {bar->case_x, bar->regex_x}) {
        if (!toggled || !differs(opened.get(), toggled.get(), x - 4, x + 5, bar->box.y0, bar->box.y1))
            return std::nullopt;
    }
    probe.key("f", "Control_L");
    probe.watch(0.3, 0.2);
    const int bar_height = bar->box.y1 - bar->box.y0;
    // The count, the buttons, and the status row beneath, which the
    // running search shows; left of them the query's caret blinks.
    return Band{bar->case_x - 20, width, bar->box.y0, bar->box.y1 + 2 * bar_height};
}

// Keys typed into the text with pauses long enough for the bar's search to
// start after each, with the bar open on the last find's pattern (whose
// reach is unbounded, so every key starts a whole search) and then closed;
// and the seconds from the last key with the bar open until its count shows,
// as that search makes way for the keys.
void type_with_pauses(Display* display, Window window, WindowProbe& probe, pid_t pid, const Band& bar,
    const std::string& prefix, int keys)
{
    constexpr double pause_ms = 250;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    probe.click(attributes.width / 2, attributes.height / 2);
    probe.watch(1.5, 0.5);
    const Band caret = probe.caret_band(1.6);
    print(prefix + "keys_load_average", load_average(), "");
    report_keys(prefix + "keys_bar_open_paused", probe.type(typed_keys, keys, 2, pause_ms, caret));
    // Typing waits out the pause after each key, the last one's too.
    const double last_key = now_ms() - pause_ms;
    print(prefix + "keys_bar_open_count_after_last_key", until_shown(probe, pid, bar, last_key), "s");
    probe.watch(3, 1);
    probe.key("Escape");
    probe.watch(2, 1);
    report_keys(prefix + "keys_bar_closed_paused", probe.type(typed_keys, keys, 2, pause_ms, caret));
}

int run_finds(Display* display, pid_t pid, Window window, const fs::path& log, const fs::path& folder,
    const std::string& prefix, int keys)
{
    WindowProbe probe(display, window);
    if (!wait_idle(probe, pid, open_limit_ms)) {
        std::printf("window_regex: not opened\n");
        return 1;
    }
    const auto band = prepare_bar(display, window, probe);
    if (!band) {
        std::printf("window_regex: bulk bar not found\n");
        return 1;
    }
    int failures = 0;
    const fs::path out = folder / "grep-output";
    for (const FindCase& find : find_cases) {
        const auto named = [&](const char* what) { return std::string(prefix).append(what).append(find.name); };
        const double grep = time_command({"grep", "-E", "-c", find.pattern, log.string()}, out);
        print(named("grep_E_c_"), grep, "s");
        print(named("grep_E_c_") + "_lines", std::atof(first_line(out).c_str()), "");
        const double in_process = search_in_process(log, find.pattern);
        print(named("in_process_regex_"), in_process, "s");
        probe.key("a", "Control_L");
        probe.watch(0.3, 0.2);
        type_pattern(display, probe, find.pattern);
        const double typed = now_ms();
        const double window_time = until_shown(probe, pid, *band, typed);
        if (window_time <= 0) {
            std::printf("%swindow_regex_%s: failed\n", prefix.c_str(), find.name);
            ++failures;
            continue;
        }
        const std::string figure = named("window_regex_");
        print(figure, window_time, "s");
        // No command searches at once: the bar's wait is the user's too,
        // and the search's own time is shown beside it.
        const double searching = window_time - bar_wait_ms / 1e3;
        print(figure + "_after_wait", searching, "s");
        if (grep > 0) {
            print(figure + "_vs_grep_E_c_ratio", grep / window_time, "x");
            print(figure + "_after_wait_vs_grep_E_c_ratio", grep / searching, "x");
        }
        if (in_process > 0)
            print(figure + "_after_wait_vs_in_process_ratio", in_process / searching, "x");
        wait_idle(probe, pid, find_limit_ms);
    }
    fs::remove(out);
    if (keys > 0)
        type_with_pauses(display, window, probe, pid, *band, prefix, keys);
    return failures;
}

} // namespace

int run_bulk_finds(Display* display, const fs::path& log, const fs::path& folder, const FindRun& run)
{
    const fs::path profile = folder / "profile-experiment";
    fs::remove_all(profile);
    const auto running = start_program(display, log, profile, true, run.program);
    if (!running) {
        std::fprintf(stderr, "the program did not show its window in the experiment mode\n");
        return 1;
    }
    const int failures = run_finds(display, running->first, running->second, log, folder, run.prefix, run.keys);
    stop(running->first);
    fs::remove_all(profile);
    return failures;
}

} // namespace scrivlet::bench
