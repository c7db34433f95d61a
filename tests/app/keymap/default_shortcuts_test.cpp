/*
 * Checks that apply_keymap() binds the default shortcuts and lets overrides replace them row by
 * row. Each test applies a keymap and asks the dispatcher which actions a key sequence leads to.
 * The dispatcher is shared by the whole process, so bindings last until the next apply_keymap()
 * call.
 */
#include "src/app/keymap/default_shortcuts.h"

#include "src/kit/key_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace scrivlet;
using kit::KeyDispatcher;
using kit::parse_key_sequence;

namespace {

std::vector<std::string> bound_to(std::string_view keys)
{
    // The parse result is dereferenced unchecked, so the keys given here must be valid.
    return KeyDispatcher::instance().actions_for(*parse_key_sequence(keys));
}

using Actions = std::vector<std::string>;

const ShortcutRow& row_of(std::string_view id)
{
    static const ShortcutRow missing{};
    const auto row = std::ranges::find(DEFAULT_SHORTCUTS, id, &ShortcutRow::id);
    if (row != DEFAULT_SHORTCUTS.end())
        return *row;
    // Records the failure but returns an empty static row, so the reference stays valid and the
    // test can go on.
    ADD_FAILURE() << "no shortcut row " << id;
    return missing;
}

} // namespace

TEST(Keymap, DefaultsBindEveryRow)
{
    apply_keymap({});
    for (const auto& row : DEFAULT_SHORTCUTS)
        EXPECT_EQ(bound_to(row.keys), Actions{std::string(row.action)}) << row.id;
    // Formatting keeps its keys on every platform: no command key in them.
    EXPECT_EQ(row_of("format").keys, row_of("format").mac_keys);
}

TEST(Keymap, OverridesReplaceTheirRowOnly)
{
    // Row ids are case-sensitive: "Save" matches no row, so ctrl-k stays unbound.
    apply_keymap({{"save", "ctrl-shift-k"}, {"Save", "ctrl-k"}});
    EXPECT_EQ(bound_to("ctrl-shift-k"), Actions{"glyph_desk::SaveFile"});
    EXPECT_TRUE(bound_to("ctrl-s").empty());
    EXPECT_TRUE(bound_to("ctrl-k").empty());
    EXPECT_EQ(bound_to("ctrl-o"), Actions{"glyph_desk::OpenFile"});

    // Every call starts again from the defaults, which drops ctrl-shift-k. An override that does
    // not parse leaves its row without keys instead of restoring ctrl-o.
    apply_keymap({{"save", "ctrl-k ctrl-s"}, {"open-file", "not a key"}});
    EXPECT_EQ(bound_to("ctrl-k ctrl-s"), Actions{"glyph_desk::SaveFile"});
    EXPECT_TRUE(bound_to("ctrl-o").empty());
    EXPECT_TRUE(bound_to("ctrl-shift-k").empty());

    apply_keymap({});
    EXPECT_EQ(bound_to("ctrl-s"), Actions{"glyph_desk::SaveFile"});
    EXPECT_EQ(bound_to("ctrl-o"), Actions{"glyph_desk::OpenFile"});
}
