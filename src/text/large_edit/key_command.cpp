/*
 * Turns a key and its modifiers into one editor command. Modifiers and the composing state choose
 * a table or settle the answer outright, and a linear search by exact name does the rest.
 */
#include "src/text/large_edit/key_command.h"

#include <array>
#include <string_view>
#include <utility>

namespace scrivlet::large_editor {

namespace {

using Named = std::pair<std::string_view, KeyCommand>;

constexpr std::array command_keys{
    Named{"a", KeyCommand::SelectAll},
    Named{"c", KeyCommand::Copy},
    Named{"x", KeyCommand::Cut},
    Named{"v", KeyCommand::Paste},
    Named{"z", KeyCommand::Undo},
    Named{"y", KeyCommand::Redo},
    Named{"home", KeyCommand::DocumentStart},
    Named{"end", KeyCommand::DocumentEnd},
};

constexpr std::array plain_keys{
    Named{"home", KeyCommand::RowStart},
    Named{"end", KeyCommand::RowEnd},
    Named{"left", KeyCommand::Left},
    Named{"right", KeyCommand::Right},
    Named{"up", KeyCommand::Up},
    Named{"down", KeyCommand::Down},
    Named{"pageup", KeyCommand::PageUp},
    Named{"pagedown", KeyCommand::PageDown},
    Named{"enter", KeyCommand::LineBreak},
    Named{"return", KeyCommand::LineBreak},
    Named{"tab", KeyCommand::Tab},
    Named{"backspace", KeyCommand::Backspace},
    Named{"delete", KeyCommand::Delete},
    Named{"escape", KeyCommand::Escape},
};

// A name missing from the table gives None, so an unmatched key counts as not the editor's own.
template <std::size_t N>
KeyCommand find(const std::array<Named, N>& keys, std::string_view name)
{
    for (const auto& [key, command] : keys) {
        if (key == name)
            return command;
    }
    return KeyCommand::None;
}

} // namespace

KeyCommand key_command(const KeyInput& key, bool composing)
{
    // This comes before the composing test, so Alt with Escape gives Ignored even during a
    // composition.
    if (key.alt || (key.ctrl && key.platform))
        return KeyCommand::Ignored;
    const bool command = key.ctrl || key.platform;
    if (composing) {
        const bool ends = key.key == "escape" || (key.key == "z" && command);
        return ends ? KeyCommand::EndComposition : KeyCommand::None;
    }
    if (!command)
        return find(plain_keys, key.key);
    // Shift changes only undo here: Ctrl+Shift+Z gives Redo, while Ctrl+Shift+C is still Copy.
    // During a composition Ctrl+Shift+Z has already returned EndComposition above.
    const KeyCommand found = find(command_keys, key.key);
    return found == KeyCommand::Undo && key.shift ? KeyCommand::Redo : found;
}

} // namespace scrivlet::large_editor
