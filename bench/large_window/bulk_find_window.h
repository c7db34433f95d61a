#pragma once

#include <X11/Xlib.h>

#include <filesystem>
#include <string>

namespace scrivlet::bench {

// The regular-expression find of the experiment mode's bulk bar through the
// real window: the program opens `log` in that mode, the bar is set to
// case-sensitive regular expressions with two clicks, and each pattern is
// typed into it. A find is timed from its last key to the bar's last repaint
// once the program has gone idle, so the pause before a search starts
// counts as the user waits it. `grep -E -c` runs on the same file just
// before each find; ratios are grep's time divided by the window's. Then,
// when `keys` is above 0, that many keys typed into the text with pauses
// that let the bar's search start after each, with the bar open on the last
// pattern (and the time its count then takes after the last key) and
// closed. The number of finds that failed.
struct FindRun {
    std::filesystem::path program; // empty: the program built beside this benchmark
    std::string prefix; // before every figure's name
    int keys = 0;
};
int run_bulk_finds(
    Display* display, const std::filesystem::path& log, const std::filesystem::path& folder, const FindRun& run);

} // namespace scrivlet::bench
