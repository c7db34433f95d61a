#pragma once

class QWidget;

namespace scrivlet::tray {

// Asked before the main window closes: true lets it close. While
// CLOSE_TO_TRAY is set, no quit was requested and the tray icon is visible,
// the window is hidden instead; without a visible icon nothing could bring
// a hidden window back, so it closes.
bool on_main_window_should_close(QWidget* main_window);

} // namespace scrivlet::tray
