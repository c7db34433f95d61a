#pragma once

namespace scrivlet {

// Kana and CJK ideographs: each one is a word of its own.
bool is_cjk_word_character(char32_t c);

// Letters and digits: the Alphabetic property or a Number category (Nd, Nl, No).
bool is_alphanumeric(char32_t c);

// The White_Space property.
bool is_white_space(char32_t c);

} // namespace scrivlet
