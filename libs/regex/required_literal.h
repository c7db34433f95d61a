#pragma once

#include "libs/regex/automaton.h"

#include <cstdint>
#include <optional>
#include <string>

namespace scrivlet::regex {

// Bytes that every match contains, and what a match may hold before them.
// A search can then look for these bytes first and start the automaton only
// where a match containing them could begin.
struct RequiredLiteral {
    std::string bytes;
    // The fewest and, when bounded, the most bytes a match has before them.
    std::uint64_t min_before = 0;
    std::optional<std::uint64_t> max_before;
    // No line feed can come before them inside a match, so a match starts
    // on the line where they occur.
    bool same_line = false;
};

// The longest such literal whose start can be bounded (by a fixed distance
// or by its line), or nothing. Finds a state every path to a match passes
// through (a dominator) and follows the one-byte chain after it; the work
// is capped, so a huge automaton simply gets no literal.
std::optional<RequiredLiteral> find_required_literal(const Automaton& automaton);

} // namespace scrivlet::regex
