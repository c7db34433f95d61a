#pragma once

namespace scrivlet {

class MainWindow;

// What the shell's construction does for the tray, for the one main window:
// batches handed over by later starts open through the shell's open check,
// the hide-to-tray setting is mirrored into CLOSE_TO_TRAY, the tray starts
// once per process, and every close of the window asks the tray's close
// hook first.
void connect_main_window_to_tray(MainWindow& window);

} // namespace scrivlet
