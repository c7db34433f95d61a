#pragma once

#include <atomic>

#include "src/tray/pending_open_channel.h"

namespace scrivlet::tray {

// Process-wide state where the host thread and the UI thread meet.

// Closing the main window hides it to the tray; mirrors the setting.
inline std::atomic_bool CLOSE_TO_TRAY{true};
// Set once by the tray's quit command, never cleared.
inline std::atomic_bool QUIT_REQUESTED{false};
// Swapped to true by the one start of the tray in this process.
inline std::atomic_bool TRAY_THREAD_STARTED{false};
// A tray icon of this process is in the notification area.
inline std::atomic_bool TRAY_ICON_VISIBLE{false};
// Path batches from the host thread to the UI thread.
inline PendingOpenChannel PENDING_OPEN_CHANNEL;

} // namespace scrivlet::tray
