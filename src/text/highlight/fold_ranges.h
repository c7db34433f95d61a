#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace scrivlet {

// Lines (0-based) between which the editor may fold; end >= start + 2.
struct FoldRange {
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;

    friend bool operator==(const FoldRange&, const FoldRange&) = default;
};

// Brace ranges in every language, element ranges in markup languages; sorted
// by start line, at most one range per start line. A textual scan: quotes,
// line comments and markup comments are known, grammars are not.
std::vector<FoldRange> compute_fold_ranges(std::string_view language, std::string_view text);

} // namespace scrivlet
