#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scrivlet::large_file {

struct Utf8Check {
    bool valid = true;
    // The bytes end inside a multi-byte sequence that is valid so far.
    bool truncated_tail = false;
    bool has_nul = false;
};

// One pass over the bytes, with a fast path for ASCII runs.
Utf8Check check_utf8(std::string_view bytes);

// Copies the bytes, replacing each maximal invalid subsequence by U+FFFD.
void append_sanitized_utf8(std::string_view bytes, std::string& out);

} // namespace scrivlet::large_file
