#pragma once

#include "src/io/file/text_encoding.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace scrivlet {

// The legacy encoding of bytes that carry no byte-order mark and are not
// valid UTF-8, by its Encoding Standard name. The statistical detector sees
// all bytes at once; its guess is trusted for inputs with enough non-ASCII
// bytes. Short inputs keep only a multi-byte guess that decodes cleanly,
// else GBK when the bytes are shaped like GB2312 text, else windows-1252.
std::string detect_legacy_encoding(std::string_view bytes);

inline constexpr std::size_t sniff_length = 8192;

// The encoding the first bytes of a file suggest (pass at most sniff_length
// bytes): a byte-order mark; UTF-8 when the bytes are valid UTF-8 up to a
// sequence cut off at their end, or when the detector says UTF-8; otherwise
// the detected legacy encoding.
TextEncoding sniff_encoding(std::string_view head);

} // namespace scrivlet
