/*
 * Brings written key names and Qt key events to one form, so that a bound sequence can be compared
 * with what is typed. Text is split at spaces into keystrokes, and each keystroke at its dashes
 * into modifiers and a final key. One unreadable part rejects the whole text. Events have variants
 * of the same key folded together to match.
 */
#include "src/kit/keystroke.h"

#include <QKeyEvent>

#include <array>
#include <string>

namespace scrivlet::kit {
namespace {

struct NamedKey {
    std::string_view name;
    int key;
};

constexpr std::array named_keys = {
    NamedKey{"tab", Qt::Key_Tab},
    NamedKey{"enter", Qt::Key_Return},
    NamedKey{"escape", Qt::Key_Escape},
    NamedKey{"space", Qt::Key_Space},
    NamedKey{"backspace", Qt::Key_Backspace},
    NamedKey{"delete", Qt::Key_Delete},
    NamedKey{"insert", Qt::Key_Insert},
    NamedKey{"home", Qt::Key_Home},
    NamedKey{"end", Qt::Key_End},
    NamedKey{"pageup", Qt::Key_PageUp},
    NamedKey{"pagedown", Qt::Key_PageDown},
    NamedKey{"up", Qt::Key_Up},
    NamedKey{"down", Qt::Key_Down},
    NamedKey{"left", Qt::Key_Left},
    NamedKey{"right", Qt::Key_Right},
    NamedKey{"f1", Qt::Key_F1},
    NamedKey{"f2", Qt::Key_F2},
    NamedKey{"f3", Qt::Key_F3},
    NamedKey{"f4", Qt::Key_F4},
    NamedKey{"f5", Qt::Key_F5},
    NamedKey{"f6", Qt::Key_F6},
    NamedKey{"f7", Qt::Key_F7},
    NamedKey{"f8", Qt::Key_F8},
    NamedKey{"f9", Qt::Key_F9},
    NamedKey{"f10", Qt::Key_F10},
    NamedKey{"f11", Qt::Key_F11},
    NamedKey{"f12", Qt::Key_F12},
};

// Keys typed as one printable character, by the unshifted character.
std::optional<int> key_of_character(char c)
{
    // Letters and digits lie in unbroken runs in Qt's key codes, so 'c' gives Key_A + 2, which is
    // Key_C. Capitals are not accepted; shift is written as a modifier.
    if (c >= 'a' && c <= 'z')
        return Qt::Key_A + (c - 'a');
    if (c >= '0' && c <= '9')
        return Qt::Key_0 + (c - '0');
    switch (c) {
    case ',': return Qt::Key_Comma;
    case '.': return Qt::Key_Period;
    case '/': return Qt::Key_Slash;
    case ';': return Qt::Key_Semicolon;
    case '\'': return Qt::Key_Apostrophe;
    case '[': return Qt::Key_BracketLeft;
    case ']': return Qt::Key_BracketRight;
    case '\\': return Qt::Key_Backslash;
    case '-': return Qt::Key_Minus;
    case '=': return Qt::Key_Equal;
    case '`': return Qt::Key_QuoteLeft;
    default: return std::nullopt;
    }
}

// A single character is looked up as itself, anything longer in the table. The space bar needs its
// name, because a space separates keystrokes.
std::optional<int> key_of_name(std::string_view name)
{
    if (name.size() == 1)
        return key_of_character(name[0]);
    for (const auto& named : named_keys) {
        if (named.name == name)
            return named.key;
    }
    return std::nullopt;
}

std::optional<Qt::KeyboardModifier> modifier_of(std::string_view word)
{
    if (word == "ctrl")
        return Qt::ControlModifier;
    if (word == "alt")
        return Qt::AltModifier;
    if (word == "shift")
        return Qt::ShiftModifier;
    if (word == "cmd")
        return Qt::MetaModifier;
    if (word == "fn")
        return Qt::KeypadModifier;
    return std::nullopt;
}

std::optional<Keystroke> parse_keystroke(std::string_view text)
{
    Keystroke stroke;
    while (true) {
        // The key may itself be "-": the last component is the key even
        // when it is the separator character.
        const std::size_t dash = text.find('-');
        // "ctrl--" splits at its first dash, leaving "-", which is the key. "ctrl-" has nothing
        // after its dash, so the whole of it is looked up as a key name and fails.
        if (dash == std::string_view::npos || dash + 1 >= text.size() || dash == 0) {
            const auto key = key_of_name(text);
            if (!key)
                return std::nullopt;
            stroke.key = *key;
            return stroke;
        }
        const auto modifier = modifier_of(text.substr(0, dash));
        if (!modifier)
            return std::nullopt;
        // Modifiers are gathered as flags, so their order in the text makes no difference.
        stroke.modifiers |= *modifier;
        text.remove_prefix(dash + 1);
    }
}

} // namespace

std::optional<KeySequence> parse_key_sequence(std::string_view text)
{
    KeySequence sequence;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further space, find gives npos and the minimum turns that into the end of the
        // text.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        // Leading, trailing or doubled spaces give empty pieces, which are skipped.
        if (end > start) {
            const auto stroke = parse_keystroke(text.substr(start, end - start));
            if (!stroke)
                return std::nullopt;
            sequence.push_back(*stroke);
        }
        start = end + 1;
    }
    // Empty or blank text is no sequence, so a parsed sequence has at least one keystroke.
    if (sequence.empty())
        return std::nullopt;
    return sequence;
}

std::optional<Keystroke> keystroke_of(const QKeyEvent& event)
{
    int key = event.key();
    // Modifier keys pressed alone are no keystroke. Qt reports Shift+Tab as Backtab and the
    // keypad's Enter apart from Return; both are folded into the keys that the names "tab" and
    // "enter" stand for.
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_unknown: return std::nullopt;
    case Qt::Key_Backtab: key = Qt::Key_Tab; break;
    case Qt::Key_Enter: key = Qt::Key_Return; break;
    default: break;
    }
    // Other modifier bits, such as the keypad's, are dropped, since they would make the keypad's
    // Enter differ from a plain "enter".
    Qt::KeyboardModifiers modifiers =
        event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    // Tests the event's own key, as the local one has already become Tab; the result equals
    // "shift-tab".
    if (event.key() == Qt::Key_Backtab)
        modifiers |= Qt::ShiftModifier;
    return Keystroke{modifiers, key};
}

} // namespace scrivlet::kit
