#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scrivlet {

struct LineEndingCounts {
    std::size_t crlf = 0;
    std::size_t lone_lf = 0;
};

// Every LF is either part of a CR LF pair or a lone LF; a CR without a
// following LF counts as neither.
LineEndingCounts count_line_endings(std::string_view text);

// A document is written back with CRLF when those pairs are present and at
// least as common as lone LFs.
bool uses_crlf(std::string_view text);

// Every CR LF pair and every lone CR becomes one LF.
std::string normalize_newlines(std::string text);

} // namespace scrivlet
