/*
 * Translates between key presses, the stored key text and what the user reads. shortcut_key_text()
 * goes from a press to text such as "ctrl-o", naming the key with key_name() and accepting the
 * result only if it parses back to the same stroke. shortcut_display_text() goes from text to
 * display, looking each part up in the two name tables.
 */
#include "src/app/settings/shortcut_keys.h"

#include "src/kit/keystroke.h"

#include <QKeyEvent>

#include <array>
#include <cctype>

namespace scrivlet {
namespace {

struct ShownName {
    std::string_view name;
    std::string_view shown;
};

constexpr std::array shown_modifiers = {
    ShownName{"ctrl", "Ctrl"},
    ShownName{"shift", "Shift"},
    ShownName{"alt", "Alt"},
    ShownName{"cmd", "Cmd"},
    ShownName{"fn", "Fn"},
};

constexpr std::array shown_keys = {
    ShownName{"", "—"},
    ShownName{"up", "↑"},
    ShownName{"down", "↓"},
    ShownName{"left", "←"},
    ShownName{"right", "→"},
    ShownName{"tab", "Tab"},
    ShownName{"enter", "Enter"},
    ShownName{"return", "Enter"},
    ShownName{"space", "Space"},
    ShownName{"escape", "Esc"},
    ShownName{"delete", "Delete"},
    ShownName{"backspace", "Backspace"},
};

// A name missing from the table comes back unchanged, so "pageup" or "f5" is shown as it is
// stored.
template <std::size_t N>
std::string shown(const std::array<ShownName, N>& table, std::string_view name)
{
    for (const auto& entry : table) {
        if (entry.name == name)
            return std::string(entry.shown);
    }
    return std::string(name);
}

std::string shown_key(std::string_view key)
{
    // The cast to unsigned char is needed because toupper() is undefined for negative values other
    // than EOF, which a plain char can hold.
    if (key.size() == 1)
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))));
    return shown(shown_keys, key);
}

// The key names of the keystroke notation.
std::optional<std::string> key_name(int key)
{
    switch (key) {
    case Qt::Key_Escape: return "escape";
    case Qt::Key_Return: return "enter";
    case Qt::Key_Tab: return "tab";
    case Qt::Key_Space: return "space";
    case Qt::Key_Backspace: return "backspace";
    case Qt::Key_Delete: return "delete";
    case Qt::Key_Insert: return "insert";
    case Qt::Key_Home: return "home";
    case Qt::Key_End: return "end";
    case Qt::Key_PageUp: return "pageup";
    case Qt::Key_PageDown: return "pagedown";
    case Qt::Key_Up: return "up";
    case Qt::Key_Down: return "down";
    case Qt::Key_Left: return "left";
    case Qt::Key_Right: return "right";
    default: break;
    }
    // Qt numbers the function keys consecutively, so Key_F5 is Key_F1 + 4 and gives "f5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return "f" + std::to_string(key - Qt::Key_F1 + 1);
    // Qt's codes for printable ASCII keys equal the characters, with letters in upper case: Key_O
    // is 0x4F, 'O', and becomes "o". Space, 0x20, has its name from the switch.
    if (key > 0x20 && key < 0x7f)
        return std::string(1, static_cast<char>(std::tolower(key)));
    return std::nullopt;
}

} // namespace

std::string shortcut_display_text(std::string_view key_text)
{
    std::string text;
    std::size_t start = 0;
    // Each part before a dash is a modifier, and the rest is the key. In "ctrl-shift-o" the dashes
    // at 4 and 10 give "Ctrl+" and "Shift+", then "o" gives "O".
    for (std::size_t dash = key_text.find('-'); dash != std::string_view::npos; dash = key_text.find('-', start)) {
        text += shown(shown_modifiers, key_text.substr(start, dash - start)) + "+";
        start = dash + 1;
    }
    return text + shown_key(key_text.substr(start));
}

std::optional<std::string> shortcut_key_text(const QKeyEvent& event)
{
    const auto stroke = kit::keystroke_of(event);
    if (!stroke || stroke->modifiers.testFlag(Qt::MetaModifier))
        return std::nullopt;
    const auto name = key_name(stroke->key);
    if (!name)
        return std::nullopt;
    std::string text;
    if (stroke->modifiers.testFlag(Qt::ControlModifier))
        text += "ctrl-";
    if (stroke->modifiers.testFlag(Qt::AltModifier))
        text += "alt-";
    if (stroke->modifiers.testFlag(Qt::ShiftModifier))
        text += "shift-";
    text += *name;
    // The text has to parse to a sequence of exactly this one stroke. Without the check a text
    // could be stored that the same key press would not trigger later.
    if (kit::parse_key_sequence(text) != std::optional(kit::KeySequence{*stroke}))
        return std::nullopt;
    return text;
}

} // namespace scrivlet
