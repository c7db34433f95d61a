#pragma once

#include "src/io/file/text_encoding.h"

#include <string>
#include <string_view>

namespace scrivlet::large_file {

// Decodes bytes of a file in `encoding` to UTF-8; malformed input becomes
// U+FFFD. For UTF-16 and other encodings a byte-order mark at the start of
// the bytes overrides the encoding and is dropped.
std::string decode_to_utf8(std::string_view bytes, const TextEncoding& encoding);

} // namespace scrivlet::large_file
