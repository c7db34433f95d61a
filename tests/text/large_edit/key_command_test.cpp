// Which command a key and its modifiers ask of the large editor, and the keys
// a composition leaves to the input method.
#include <gtest/gtest.h>

#include <string>

#include "src/text/large_edit/key_command.h"

namespace scrivlet::large_editor {
namespace {

struct KeyCase {
    KeyInput key;
    bool composing = false;
    KeyCommand expected = KeyCommand::None;
};

KeyInput plain(std::string name)
{
    return {std::move(name)};
}

KeyInput ctrl(std::string name, bool shift = false)
{
    return {std::move(name), true, false, shift};
}

TEST(KeyCommandTest, NamesAndModifiersSelectTheCommand)
{
    const KeyCase cases[] = {
        {plain("home"), false, KeyCommand::RowStart},
        {ctrl("home"), false, KeyCommand::DocumentStart},
        {ctrl("end", true), false, KeyCommand::DocumentEnd},
        {{"end", false, false, false, true}, false, KeyCommand::DocumentEnd}, // the platform key acts as Ctrl
        {plain("pagedown"), false, KeyCommand::PageDown},
        {plain("return"), false, KeyCommand::LineBreak},
        {plain("enter"), false, KeyCommand::LineBreak},
        {ctrl("z"), false, KeyCommand::Undo},
        {ctrl("z", true), false, KeyCommand::Redo},
        {ctrl("y"), false, KeyCommand::Redo},
        {ctrl("x"), false, KeyCommand::Cut},
        {plain("z"), false, KeyCommand::None}, // typing arrives as text
        {ctrl("left"), false, KeyCommand::None},
        {plain("a"), false, KeyCommand::None},
        {{"left", false, true}, false, KeyCommand::Ignored},
        {{"z", true, false, false, true}, false, KeyCommand::Ignored},
        // A composition keeps every key but Escape and an undo, which end it.
        {plain("escape"), true, KeyCommand::EndComposition},
        {ctrl("z"), true, KeyCommand::EndComposition},
        {ctrl("z", true), true, KeyCommand::EndComposition},
        {plain("backspace"), true, KeyCommand::None},
        {ctrl("a"), true, KeyCommand::None},
        {{"escape", false, true}, true, KeyCommand::Ignored},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(key_command(c.key, c.composing), c.expected)
            << c.key.key << " ctrl=" << c.key.ctrl << " alt=" << c.key.alt << " shift=" << c.key.shift
            << " platform=" << c.key.platform << " composing=" << c.composing;
    }
}

} // namespace
} // namespace scrivlet::large_editor
