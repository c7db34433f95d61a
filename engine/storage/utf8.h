#pragma once

#include <cstdint>
#include <string_view>

namespace scrivlet::engine {

// Checks UTF-8 fed in pieces; a scalar may straddle two pieces.
class Utf8Validator {
public:
    // False once an invalid byte sequence was seen.
    bool feed(std::string_view bytes);
    // True when everything fed is valid and no scalar is left unfinished.
    bool complete() const { return !failed_ && need_ == 0; }
    bool failed() const { return failed_; }

private:
    bool failed_ = false;
    std::uint8_t need_ = 0;
    std::uint8_t lower_ = 0x80;
    std::uint8_t upper_ = 0xBF;
};

inline bool is_utf8_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence a lead byte starts, or 0 for a byte that never leads.
int utf8_sequence_length(unsigned char lead);

bool is_valid_utf8(std::string_view bytes);

} // namespace scrivlet::engine
