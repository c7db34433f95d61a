#pragma once

#include <memory>

#include "src/main/launch_request.h"

namespace scrivlet {

class MainWindow;

// The run step: opens the one main window, centred on the primary display,
// with the shell built from the launch request. The window lives as long as
// the returned handle; closing it ends the event loop.
std::unique_ptr<MainWindow> run_app(LaunchRequest request);

} // namespace scrivlet
