#pragma once

#include "src/tray/pending_paths_task.h"

class QObject;
class QWidget;

namespace scrivlet::tray {

// Once per process (guarded by TRAY_THREAD_STARTED): becomes the host that
// later starts of this profile hand their paths to, served on the thread
// "scrivlet-tray", and adds the notification-area icon once the window has
// first painted (kit::after_first_paint). The host keeps
// serving when the desktop has no notification area. A batch goes into
// PENDING_OPEN_CHANNEL and counts as accepted only when it went in; after
// every batch and every show request the main window comes to the front.
// Both end with the main window.
void start_tray_thread(QWidget& main_window);

// What the main window's shell does for the tray at its construction, in
// this order: starts the pending-paths task that gives handed-over batches
// to `open_paths`, mirrors the hide-to-tray setting into CLOSE_TO_TRAY and
// starts the tray once per process. The window's close hook is the
// caller's to install: on_main_window_should_close (close_hook.h).
void connect_shell_to_tray(QWidget& main_window, QObject& shell, bool close_to_tray, OpenPathsCallback open_paths);

} // namespace scrivlet::tray
