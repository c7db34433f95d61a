#pragma once

#include "libs/regex/automaton.h"
#include "libs/regex/code_set.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::regex {

enum class NodeKind : std::uint8_t { Empty, Class, Look, Repeat, Group, Concat, Alternation, LookBehind };

inline constexpr std::uint32_t unbounded_count = UINT32_MAX;

// The parsed form of a pattern, with every flag already applied: case
// folding is in the classes, line modes are in the look kinds.
struct Node {
    NodeKind kind = NodeKind::Empty;
    std::vector<CodeRange> ranges; // Class
    LookKind look = LookKind::Start; // Look
    std::uint32_t min = 0; // Repeat
    std::uint32_t max = 0; // Repeat, unbounded_count for no limit
    bool greedy = true; // Repeat
    std::optional<std::uint32_t> group; // Group: capture number, none when non-capturing
    bool negative = false; // LookBehind
    std::vector<Node> children;
};

struct Syntax {
    Node root;
    std::vector<std::string> group_names; // index 0 is the whole match
};

// Parses a pattern. The message of an error says what is wrong and where.
tl::expected<Syntax, std::string> parse_pattern(std::string_view pattern);

} // namespace scrivlet::regex
