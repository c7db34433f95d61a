#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/bulk_search/bulk_regex.h"
#include "engine/bulk_search/bulk_search.h"

namespace scrivlet::engine {

// How far a match and what decides it reach around it: for a pattern whose
// matches span at most `longest` bytes and that looks at most `behind`
// bytes before and `ahead` bytes after a match.
struct MatchReach {
    std::uint64_t longest = 0;
    std::uint64_t behind = 0;
    std::uint64_t ahead = 0;
};

// A search pattern ready to run: the literal bytes, or the automaton with a
// matcher that every search copies, so one compiled pattern serves any
// number of searches at once.
struct CompiledPattern {
    PatternKind kind = PatternKind::Literal;
    std::string literal;
    std::optional<BulkRegex> regex;
    // Nothing for patterns that can match an empty text or one of any
    // length: edits cannot be followed for them.
    std::optional<MatchReach> reach;

    // Bytes a literal match reaches past the position that ends a block.
    std::uint64_t overlap() const { return literal.empty() ? 0 : literal.size() - 1; }
};

} // namespace scrivlet::engine
