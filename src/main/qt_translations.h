#pragma once

namespace scrivlet {

// Installs Qt's own Simplified Chinese texts (file dialogs, message boxes,
// standard buttons) so that nothing of the toolkit shows in English. False,
// with a log line, when the translation file is not there.
bool install_qt_translations();

} // namespace scrivlet
