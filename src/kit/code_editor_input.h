#pragma once

class QsciScintilla;

namespace scrivlet::kit {

// Limits the editor's own key bindings to ordinary editing (moving and
// selecting, deleting, new lines and indentation, the clipboard, undo and
// redo), so that every other command comes from the program's key table;
// a Ctrl or Alt chord that nothing binds inserts nothing. Replaces the
// editor's context menu by one of our own in the theme's colours.
void install_editor_input_rules(QsciScintilla* editor);

} // namespace scrivlet::kit
