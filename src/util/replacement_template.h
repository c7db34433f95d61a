#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet {

// One part of a replacement: literal text, or the text of a capture group.
struct ReplacementPart {
    std::string literal;
    std::optional<std::size_t> group;
};

using ReplacementTemplate = std::vector<ReplacementPart>;

// A group reference as written: its name, and its value when the name is a
// group number (decimal digits that fit in 64 bits).
struct GroupReference {
    std::string_view name;
    std::optional<std::uint64_t> number;
};

// The group a reference stands for, or nothing when the pattern has no such
// group; given by the regex engine in use.
using GroupResolver = std::function<std::optional<std::size_t>(const GroupReference&)>;

struct ReplacementSyntax {
    // "${+1}" counts as group 1; the bulk search's engine reads numbers so.
    bool plus_sign_in_numbers = false;
};

// Reads "$name", "${name}" and "$$" references, a name being the longest run
// of ASCII letters, digits and "_" (so "$1a" names "1a") or anything between
// braces. A reference to a group that does not exist contributes nothing;
// a "$" that starts no reference, an unclosed "${" included, stays literal.
// Adjacent literal text is merged into one part.
ReplacementTemplate parse_replacement(
    std::string_view text, const GroupResolver& resolve, ReplacementSyntax syntax = {});

} // namespace scrivlet
