#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scrivlet::large_file {

enum class EncodingTag : std::uint8_t {
    Utf8 = 0,
    Utf8Bom = 1,
    Utf16Le = 2,
    Utf16Be = 3,
    Other = 4,
};

struct TextEncoding {
    EncodingTag tag = EncodingTag::Utf8;
    // The detector's name of the encoding, for tag `Other` only.
    std::string name;

    bool operator==(const TextEncoding&) const = default;
};

// The length of the byte-order mark that the tag implies at the file's start.
std::uint64_t bom_length_of(EncodingTag tag);

// Classifies the first bytes of a file: byte-order mark, then UTF-8 validity
// (a sequence cut off by the end of the sample counts as valid), then the
// statistical detector's guess.
TextEncoding sniff_encoding(std::string_view sample);

} // namespace scrivlet::large_file
