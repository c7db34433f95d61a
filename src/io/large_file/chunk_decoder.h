#pragma once

#include "src/io/file/text_encoding.h"

#include <string>
#include <string_view>

namespace scrivlet::large_file {

// Decodes bytes of a file in `encoding` to UTF-8; malformed input becomes
// U+FFFD. For UTF-16 and other encodings a byte-order mark at the start of
// the bytes overrides the encoding and is dropped.
std::string decode_to_utf8(std::string_view bytes, const TextEncoding& encoding);

// Decodes a chunk whose first line is too long to decode whole: `head`, the
// line's first bytes, without the character the cut leaves incomplete (a
// UTF-16 code unit, a surrogate pair, a multi-byte sequence), then a line
// feed, then `rest`, the lines after it, read as the head was.
std::string decode_head_and_rest(std::string_view head, std::string_view rest, const TextEncoding& encoding);

} // namespace scrivlet::large_file
