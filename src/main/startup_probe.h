#pragma once

class QWidget;

namespace scrivlet {

// For the start-up benchmark only: when SCRIVLET_EXIT_AFTER_SHOW is set, the
// process ends with status 0 right after the window's first paint, having
// written the UI thread's processor time until then, in milliseconds, as
// one line on standard output.
void exit_after_first_paint_if_requested(QWidget& window);

} // namespace scrivlet
