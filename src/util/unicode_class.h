#pragma once

#include <string>
#include <string_view>

namespace scrivlet {

// Kana and CJK ideographs: each one is a word of its own.
bool is_cjk_word_character(char32_t c);

// Letters and digits: the Alphabetic property or a Number category (Nd, Nl, No).
bool is_alphanumeric(char32_t c);

// The White_Space property (U+3000 and U+00A0 included).
bool is_white_space(char32_t c);

// The text without White_Space scalars at its start, its end or both; an
// ill-formed byte counts as text.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// The text with the full Unicode lower-case mapping applied, as in the root locale.
std::string unicode_lower(std::string_view text);

} // namespace scrivlet
