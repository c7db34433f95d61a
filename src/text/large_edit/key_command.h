#pragma once

#include <cstdint>
#include <string>

namespace scrivlet::large_editor {

// A key as the editor reads it: a lower-case name and the modifiers.
struct KeyInput {
    std::string key;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool platform = false; // the Windows/Super key
};

// What a key asks of the editor; Shift extends the selection of the movements.
enum class KeyCommand : std::uint8_t {
    None, // not the editor's key
    Ignored, // Alt, or Ctrl with the platform key: left to the shell
    EndComposition, // Escape or an undo while the input method composes
    SelectAll,
    Copy,
    Cut,
    Paste,
    Undo,
    Redo,
    DocumentStart,
    DocumentEnd,
    RowStart,
    RowEnd,
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    LineBreak,
    Tab,
    Backspace,
    Delete,
    Escape,
};

// The command of `key`; while composing the input method keeps every key
// but those that end the composition.
KeyCommand key_command(const KeyInput& key, bool composing);

} // namespace scrivlet::large_editor
