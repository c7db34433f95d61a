#pragma once

class QWidget;

namespace scrivlet::tray {

// Shows the main window, restores it when minimised and brings it to the
// front, also when the close hook hid it. Nothing without a window.
void show_main_window(QWidget* main_window);

// The tray's quit command: sets QUIT_REQUESTED, then posts a close to the
// main window, which the close hook lets through; a window hidden to the
// tray ends the event loop once closed. Without a main window the event loop
// ends at once and the process with status 0.
void request_quit(QWidget* main_window);

} // namespace scrivlet::tray
