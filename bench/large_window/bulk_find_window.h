#pragma once

#include <X11/Xlib.h>

#include <filesystem>

namespace scrivlet::bench {

// The regular-expression find of the experiment mode's bulk bar through the
// real window: the program opens `log` in that mode, the bar is set to
// case-sensitive regular expressions with two clicks, and each pattern is
// typed into it. A find is timed from its last key to the bar's last repaint
// once the program has gone idle, so the pause before a search starts
// counts as the user waits it. `grep -E -c` runs on the same file just
// before each find; ratios are grep's time divided by the window's. The
// number of finds that failed.
int run_bulk_finds(Display* display, const std::filesystem::path& log, const std::filesystem::path& folder);

} // namespace scrivlet::bench
