#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/regex/automaton.h"

namespace scrivlet::engine {

// One part of a replacement: literal text, or the text of a group.
struct ReplacementPart {
    std::string literal;
    std::optional<std::size_t> group;
};

using ReplacementTemplate = std::vector<ReplacementPart>;

// Reads "$name", "${name}" and "$$" references. A name made of digits is a
// group number; other names are looked up among the groups' names. A
// reference to a group that does not exist contributes nothing, and a "$"
// that starts no reference stays literal.
ReplacementTemplate parse_replacement(std::string_view text, const regex::Automaton& automaton);

} // namespace scrivlet::engine
