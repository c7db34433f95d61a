#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace scrivlet {

enum class EncodingTag : std::uint8_t {
    Utf8 = 0, // no byte-order mark; also every new document
    Utf8Bom = 1, // EF BB BF
    Utf16Le = 2, // FF FE
    Utf16Be = 3, // FE FF
    Legacy = 4, // a detected encoding, named in `legacy_name`
};

// The encoding and byte-order mark a document was read with, so that it can
// be written back the same way.
struct TextEncoding {
    EncodingTag tag = EncodingTag::Utf8;
    // The Encoding Standard's name ("GBK", "Shift_JIS", "windows-1252"),
    // only for EncodingTag::Legacy.
    std::string legacy_name;

    static TextEncoding utf8() { return {}; }
    static TextEncoding with_tag(EncodingTag tag) { return {tag, {}}; }
    static TextEncoding legacy(std::string name) { return {EncodingTag::Legacy, std::move(name)}; }

    // The name the status bar shows.
    std::string_view display_name() const;
    // Bytes of the byte-order mark at the start of the file.
    std::size_t bom_length() const;

    bool operator==(const TextEncoding&) const = default;
};

} // namespace scrivlet
