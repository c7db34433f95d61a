#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::textmate {

// Texts of which every match of a pattern contains (or sees through a
// lookaround) at least one. A line holding none of them cannot match, so
// the search can be skipped; most keyword patterns of large grammars match
// nowhere on a given line.
struct RequiredLiterals {
    std::vector<std::string> any_of;
    // Whether the texts lie at or after the start of every match (none of
    // them comes from a lookbehind).
    bool forward = true;

    // Whether a search of `text` from `from` may find a match.
    bool found_in(std::string_view text, std::size_t from = 0) const;
};

// None when the pattern guarantees no literal or uses syntax this analysis
// does not follow (case folding, free spacing, conditionals …).
std::optional<RequiredLiterals> required_literals(std::string_view pattern);

} // namespace scrivlet::textmate
