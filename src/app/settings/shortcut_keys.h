#pragma once

#include <optional>
#include <string>
#include <string_view>

class QKeyEvent;

namespace scrivlet {

// How the shortcuts dialog shows a key text: "ctrl-shift-o" as
// "Ctrl+Shift+O", "shift-escape" as "Shift+Esc", an empty text as "—".
std::string shortcut_display_text(std::string_view key_text);

// The key text of a key press: the held modifiers "ctrl", "alt", "shift" in
// that order, then the key's name, joined by "-". None for a lone modifier,
// a press with the Meta (logo) key held, and a key the key bindings could
// not match again (a shifted symbol, say), so a captured text always binds.
std::optional<std::string> shortcut_key_text(const QKeyEvent& event);

} // namespace scrivlet
