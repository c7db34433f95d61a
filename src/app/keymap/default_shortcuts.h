#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace scrivlet {

struct ShortcutRow {
    std::string_view id;
    std::string_view label;
    std::string_view mac_keys;
    std::string_view keys;
    std::string_view action;
};

// The program's 20 key bindings in binding order.
extern const std::array<ShortcutRow, 20> DEFAULT_SHORTCUTS;

// Binds every row to its action: the override of its id when `keymap` has
// one, else its default keys. Replaces what the previous call bound; a key
// text that does not parse leaves its row unbound.
void apply_keymap(const std::map<std::string, std::string>& keymap);

} // namespace scrivlet
