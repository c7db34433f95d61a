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

// What one line adds to the brace ranges: braces that close earlier lines'
// (they come first), then braces left open. Depends on the line alone, so
// an edit only recounts its own lines.
struct BraceSummary {
    std::uint32_t closes = 0;
    std::uint32_t opens = 0;

    friend bool operator==(const BraceSummary&, const BraceSummary&) = default;
};

// The line without or with its line break.
BraceSummary summarize_braces(std::string_view line);
// The brace ranges of the lines so summarised, sorted as above.
std::vector<FoldRange> brace_fold_ranges(const std::vector<BraceSummary>& lines);
// The brace ranges with the element ranges of a markup text (each closed
// element, in the order closed): where two start on one line, a brace range
// wins over an element range, and of either kind the first closed.
std::vector<FoldRange> merge_fold_ranges(const std::vector<FoldRange>& braces, const std::vector<FoldRange>& closings);
// Element ranges fold only in these; they need the whole text.
bool is_markup_language(std::string_view language);

} // namespace scrivlet
