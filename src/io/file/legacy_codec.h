#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scrivlet {

// Encodings outside Unicode's own forms, by their Encoding Standard names.

// True for the names this program can decode and encode.
bool is_supported_legacy_encoding(std::string_view name);

// True for encodings with multi-byte characters (the CJK ones).
bool is_multibyte_legacy_encoding(std::string_view name);

// Decodes to UTF-8; malformed or unmapped input becomes U+FFFD. Never fails.
std::string decode_legacy(std::string_view bytes, std::string_view name);
// Decodes the start of a longer text: a character cut off by the end of
// `bytes` is left out, not replaced.
std::string decode_legacy_start(std::string_view bytes, std::string_view name);

// True when every byte sequence is well-formed and mapped in the encoding.
bool decodes_cleanly(std::string_view bytes, std::string_view name);

struct LegacyEncoded {
    std::string bytes;
    // Distinct characters the encoding cannot hold, in order of first
    // appearance; each occurrence was written as "&#" decimal ";".
    std::vector<char32_t> unrepresentable;
};

// Encodes UTF-8 text; never fails.
LegacyEncoded encode_legacy(std::string_view text, std::string_view name);

} // namespace scrivlet
