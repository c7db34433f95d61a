/*
 * Converts between a file's raw bytes and the UTF-8 text the program works with. On the way in,
 * decode_text tries the evidence in a fixed order: byte-order marks, then valid UTF-8, then the
 * legacy detector, and it returns the text with the encoding it settled on. On the way out,
 * encode_text takes that same encoding and rebuilds the bytes, putting the mark back. UTF-16 is
 * handled here in both directions, while legacy encodings are passed on to the legacy codec.
 */
#include "src/io/file/text_codec.h"

#include "src/io/file/encoding_detection.h"
#include "src/io/file/legacy_codec.h"
#include "src/util/utf8.h"

namespace scrivlet {
namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
constexpr std::string_view utf16_le_bom = "\xFF\xFE";
constexpr std::string_view utf16_be_bom = "\xFE\xFF";

enum class Utf16Order { LittleEndian, BigEndian };

std::string decode_utf16(std::string_view bytes, Utf16Order order)
{
    // Reads the bytes at i and i + 1, so callers check that both exist. Going through unsigned
    // char keeps a byte such as 0xE9 from being sign-extended into the other half of the unit.
    const auto unit_at = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return order == Utf16Order::LittleEndian ? static_cast<char16_t>(a | (b << 8))
                                                 : static_cast<char16_t>((a << 8) | b);
    };
    std::string text;
    // Two bytes of UTF-16 become at most three bytes of UTF-8, hence one and a half times the
    // size.
    text.reserve(bytes.size() + bytes.size() / 2);
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = unit_at(i);
        if (unit < 0xD800 || unit > 0xDFFF) {
            utf8::append(text, unit);
            continue;
        }
        // A lead surrogate needs a trail surrogate right after it; anything
        // else is an unpaired surrogate and is replaced.
        if (unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char16_t trail = unit_at(i + 2);
            if (trail >= 0xDC00 && trail <= 0xDFFF) {
                // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                utf8::append(text, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
                // Skips the trail; the loop's own step skips the lead.
                i += 2;
                continue;
            }
        }
        // Only this one unit is consumed, so what follows is still decoded: D83D 0041 gives U+FFFD
        // and then "A".
        utf8::append(text, utf8::replacement_character);
    }
    if (i < bytes.size())
        utf8::append(text, utf8::replacement_character); // an odd byte at the end
    return text;
}

// The Encoding Standard's decode: a byte-order mark at the start overrides
// the given encoding and is dropped.
std::string decode_with_bom_sniffing(std::string_view bytes, EncodingTag fallback)
{
    if (bytes.starts_with(utf8_bom))
        return utf8::to_valid(bytes.substr(utf8_bom.size()));
    if (bytes.starts_with(utf16_le_bom))
        return decode_utf16(bytes.substr(2), Utf16Order::LittleEndian);
    if (bytes.starts_with(utf16_be_bom))
        return decode_utf16(bytes.substr(2), Utf16Order::BigEndian);
    switch (fallback) {
    case EncodingTag::Utf16Le: return decode_utf16(bytes, Utf16Order::LittleEndian);
    case EncodingTag::Utf16Be: return decode_utf16(bytes, Utf16Order::BigEndian);
    default: return utf8::to_valid(bytes);
    }
}

void append_utf16(std::string& out, std::string_view text, Utf16Order order)
{
    const auto put = [&](char32_t unit) {
        const auto low = static_cast<char>(unit & 0xFF);
        const auto high = static_cast<char>(unit >> 8);
        if (order == Utf16Order::LittleEndian) {
            out.push_back(low);
            out.push_back(high);
        } else {
            out.push_back(high);
            out.push_back(low);
        }
    };
    out.reserve(out.size() + text.size() * 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = utf8::decode_next(text, pos);
        if (c < 0x10000) {
            put(c);
        } else {
            // The reverse of the sum in decode_utf16: U+1F600 less 0x10000 is 0xF600, whose upper
            // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
}

} // namespace

// Marks are tested first because a file with a UTF-8 mark can be valid UTF-8 as well, and would
// lose its tag. `view` points into `bytes`, so `bytes` is moved out only once the view is no
// longer needed.
DecodedText decode_text(std::string bytes)
{
    const std::string_view view(bytes);
    if (view.starts_with(utf8_bom))
        return {
            TextEncoding::with_tag(EncodingTag::Utf8Bom), decode_with_bom_sniffing(view.substr(3), EncodingTag::Utf8)};
    if (view.starts_with(utf16_le_bom))
        return {TextEncoding::with_tag(EncodingTag::Utf16Le),
            decode_with_bom_sniffing(view.substr(2), EncodingTag::Utf16Le)};
    if (view.starts_with(utf16_be_bom))
        return {TextEncoding::with_tag(EncodingTag::Utf16Be),
            decode_with_bom_sniffing(view.substr(2), EncodingTag::Utf16Be)};
    if (utf8::is_valid_document(view))
        return {TextEncoding::utf8(), std::move(bytes)};
    std::string name = detect_legacy_encoding(view);
    std::string text = decode_legacy(view, name);
    return {TextEncoding::legacy(std::move(name)), std::move(text)};
}

EncodedText encode_text(std::string_view text, const TextEncoding& encoding)
{
    EncodedText encoded;
    switch (encoding.tag) {
    case EncodingTag::Utf8: encoded.bytes = std::string(text); break;
    case EncodingTag::Utf8Bom:
        encoded.bytes.reserve(text.size() + utf8_bom.size());
        encoded.bytes.append(utf8_bom).append(text);
        break;
    case EncodingTag::Utf16Le:
        encoded.bytes.append(utf16_le_bom);
        append_utf16(encoded.bytes, text, Utf16Order::LittleEndian);
        break;
    case EncodingTag::Utf16Be:
        encoded.bytes.append(utf16_be_bom);
        append_utf16(encoded.bytes, text, Utf16Order::BigEndian);
        break;
    // The only case that can fill `unrepresentable`, since the Unicode encodings need no character
    // references.
    case EncodingTag::Legacy: {
        auto legacy = encode_legacy(text, encoding.legacy_name);
        encoded.bytes = std::move(legacy.bytes);
        encoded.unrepresentable = std::move(legacy.unrepresentable);
        break;
    }
    }
    return encoded;
}

} // namespace scrivlet
