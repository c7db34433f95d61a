#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace scrivlet::utf8 {

inline constexpr char32_t replacement_character = 0xFFFD;

// Checks UTF-8 fed in pieces by the Unicode Standard's table of well-formed
// byte sequences; a scalar may straddle two pieces.
class Validator {
public:
    // False once an ill-formed sequence was seen.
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

inline bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence a lead byte starts, or 0 for a byte that never leads.
int sequence_length(unsigned char lead);

// True when the bytes are well-formed UTF-8 as a whole.
bool is_valid(std::string_view bytes);
// The same for a whole document being opened, which waits on it: a long
// text is checked in pieces side by side.
bool is_valid_document(std::string_view bytes);

// Like is_valid, except that a multi-byte sequence cut off by the end of the
// bytes counts as valid: for sniffing the start of a longer file.
bool is_valid_prefix(std::string_view bytes);

// The bytes with every maximal ill-formed subpart replaced by U+FFFD, the way
// the Encoding Standard's UTF-8 decoder does it.
std::string to_valid(std::string_view bytes);

void append(std::string& out, char32_t code_point);

// The scalar value at `pos`, advancing `pos` past it; an ill-formed byte
// gives U+FFFD and advances by one.
char32_t decode_next(std::string_view text, std::size_t& pos);

} // namespace scrivlet::utf8
