#pragma once

#include <Qt>

#include <optional>
#include <string_view>
#include <vector>

class QKeyEvent;

namespace scrivlet::kit {

// One key press with its modifiers, in a form that compares equal however
// the platform reported it (Shift+Tab arrives as Backtab, for example).
struct Keystroke {
    Qt::KeyboardModifiers modifiers;
    int key = 0;

    bool operator==(const Keystroke&) const = default;
};

using KeySequence = std::vector<Keystroke>;

// Parses the keystroke notation: modifier words "ctrl", "alt", "shift",
// "cmd" and "fn" and a key joined by "-" ("ctrl-shift-s", "shift-alt-f",
// "ctrl-,"), keystrokes separated by blanks forming a sequence. None when
// the text is not in that notation.
std::optional<KeySequence> parse_key_sequence(std::string_view text);

// The keystroke of a key event; none for a lone modifier key.
std::optional<Keystroke> keystroke_of(const QKeyEvent& event);

} // namespace scrivlet::kit
