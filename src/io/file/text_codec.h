#pragma once

#include "src/io/file/text_encoding.h"

#include <string>
#include <string_view>
#include <vector>

namespace scrivlet {

struct DecodedText {
    TextEncoding encoding;
    std::string text; // UTF-8, line endings as in the file
};

// Finds the encoding of a file's bytes (a byte-order mark, valid UTF-8, or
// the detector's legacy encoding) and decodes them; malformed input becomes
// U+FFFD, so decoding never fails.
DecodedText decode_text(std::string bytes);

struct EncodedText {
    std::string bytes;
    // Characters a legacy encoding cannot hold, each written as a decimal
    // character reference; distinct, in order of first appearance.
    std::vector<char32_t> unrepresentable;
};

// The file bytes of UTF-8 text in an encoding, with its byte-order mark.
EncodedText encode_text(std::string_view text, const TextEncoding& encoding);

} // namespace scrivlet
