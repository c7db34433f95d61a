#pragma once

#include "libs/regex/code_set.h"

#include <cstdint>
#include <vector>

namespace scrivlet::regex {

struct ByteInterval {
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    bool operator==(const ByteInterval&) const = default;
};

// The UTF-8 encodings of a range of scalar values as sequences of byte
// intervals: every byte string one sequence accepts encodes a scalar of the
// range, and the sequences come in ascending order of their scalars.
using Utf8Sequence = std::vector<ByteInterval>;
std::vector<Utf8Sequence> utf8_sequences(char32_t lo, char32_t hi);

int utf8_length(char32_t c);

} // namespace scrivlet::regex
