#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlet {

// The new text of a line operation and, where it reports one, its count.
struct LineOpResult {
    std::string text;
    std::optional<std::uint64_t> count;
};

// Lines in ascending byte order. A final line feed is kept only when the
// input had one; a CR before a line feed is not part of its line.
LineOpResult sort_lines(std::string_view text);

// The first occurrence of every distinct line, in order; the count is the
// number of lines removed.
LineOpResult dedup_lines(std::string_view text);

// Every non-overlapping occurrence of `find` (exact bytes, left to right)
// replaced by `replacement`; the count is the number of replacements.
LineOpResult replace_all(std::string_view find, std::string_view replacement, std::string_view text);

} // namespace scrivlet
