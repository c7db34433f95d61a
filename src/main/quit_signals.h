#pragma once

#include <functional>

namespace scrivlet {

// SIGTERM, SIGINT and SIGHUP (logout, shutdown, Ctrl+C) end the program
// the way its quit command does: the handler only writes to a pipe, and
// `quit` runs on the UI thread when the event loop reads it. A second such
// signal, or a UI thread that has not quit within a grace period, ends the
// process at once, so a hung program still goes.
void install_quit_signals(std::function<void()> quit);

} // namespace scrivlet
