#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scrivlet::utf8 {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// True when the bytes are well-formed UTF-8 as a whole.
bool is_valid(std::string_view bytes);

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
