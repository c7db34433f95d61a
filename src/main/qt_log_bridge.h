#pragma once

namespace scrivlet {

// Routes Qt's own messages into the installed logger under the target "qt".
// Qt's fatal messages (among them a window-system platform that cannot be
// created) end start-up with status 101 instead of an abort.
void install_qt_log_bridge();

} // namespace scrivlet
