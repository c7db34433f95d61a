#pragma once

#include <functional>

#include "src/tray/pending_open_channel.h"

class QObject;

namespace scrivlet::tray {

using OpenPathsCallback = std::function<void(const PathBatch&)>;

// The UI thread's end of PENDING_OPEN_CHANNEL (creating the channel when it
// does not exist yet): every batch handed over is given to `open_paths` on
// the UI thread, whole and in the order sent, while `shell` lives; once
// `shell` is gone the host no longer accepts batches. False, and nothing
// started, when a shell of this process took the channel before.
bool start_pending_paths_task(QObject& shell, OpenPathsCallback open_paths);

} // namespace scrivlet::tray
