/*
 * Decodes separate pieces of a large file to UTF-8 for chunk-wise reading. Each call first settles
 * how the piece is read, from a mark at its start or else the file's encoding, and then sends the
 * bytes to ICU for UTF-16, to the legacy codec, or to the UTF-8 validator. A piece whose first
 * line was cut short goes through a second path, which trims the incomplete character at the cut
 * before decoding.
 */
#include "src/io/large_file/chunk_decoder.h"

#include "src/io/file/legacy_codec.h"
#include "src/util/utf8.h"

#include <algorithm>
#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <vector>

namespace scrivlet::large_file {
namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Gives null when ICU cannot open the converter; unique_ptr then never calls the closer.
Converter open_converter(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return nullptr;
    // Malformed input reads as U+FFFD, whatever the converter's own default.
    static const UChar replacement[] = {0xFFFD};
    ucnv_setSubstString(converter.get(), replacement, 1, &status);
    return converter;
}

// Runs the conversion twice: the first pass has no buffer and only measures, the second writes
// into a string of exactly that size. Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(const std::vector<UChar>& units, std::size_t count)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8WithSub(nullptr, 0, &needed, units.data(), static_cast<int32_t>(count), 0xFFFD, nullptr, &status);
    std::string out(static_cast<std::size_t>(needed), '\0');
    // The measuring pass leaves a buffer-overflow error in `status`, and ICU functions do nothing
    // when called with a failed status, so it must be reset.
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(
        out.data(), needed, nullptr, units.data(), static_cast<int32_t>(count), 0xFFFD, nullptr, &status);
    return out;
}

std::string decode_utf16(const char* name, std::string_view bytes)
{
    const Converter converter = open_converter(name);
    if (!converter)
        return utf8::to_valid(bytes);
    // Each byte yields at most two UTF-16 units.
    std::vector<UChar> units(bytes.size() * 2 + 2);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t count = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
        static_cast<int32_t>(bytes.size()), &status);
    // A failed conversion gives empty text rather than part of the chunk.
    if (U_FAILURE(status))
        return {};
    return utf16_to_utf8(units, static_cast<std::size_t>(count));
}

// What reads a chunk: the encoding a byte-order mark at its start names, else
// the file's, and the mark's length.
struct ChunkReading {
    TextEncoding encoding;
    std::size_t mark = 0;
};

ChunkReading chunk_reading(std::string_view bytes, const TextEncoding& encoding)
{
    // A UTF-8 file is never switched to another encoding by the bytes at a chunk's start, and no
    // mark is cut off.
    if (encoding.tag == EncodingTag::Utf8 || encoding.tag == EncodingTag::Utf8Bom)
        return {TextEncoding::utf8(), 0};
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return {TextEncoding::utf8(), 3};
    if (bytes.starts_with("\xFF\xFE"))
        return {TextEncoding::with_tag(EncodingTag::Utf16Le), 2};
    if (bytes.starts_with("\xFE\xFF"))
        return {TextEncoding::with_tag(EncodingTag::Utf16Be), 2};
    return {encoding, 0};
}

std::string decode_as(std::string_view bytes, const TextEncoding& encoding)
{
    switch (encoding.tag) {
    case EncodingTag::Utf16Le: return decode_utf16("UTF-16LE", bytes);
    case EncodingTag::Utf16Be: return decode_utf16("UTF-16BE", bytes);
    case EncodingTag::Legacy: return decode_legacy(bytes, encoding.legacy_name);
    case EncodingTag::Utf8:
    case EncodingTag::Utf8Bom: break;
    }
    return utf8::to_valid(bytes);
}

// `bytes` without a UTF-8 sequence that its end cuts short.
std::string_view whole_utf8_sequences(std::string_view bytes)
{
    const std::size_t size = bytes.size();
    // Walks back from the end over continuation bytes to the last lead byte, at most four bytes
    // since no sequence is longer. For "a" E2 82, the lead E2 is found at back = 2 but needs 3
    // bytes, so only "a" is kept; with all three bytes there, nothing is cut.
    for (std::size_t back = 1; back <= std::min<std::size_t>(4, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if (utf8::is_continuation(byte))
            continue;
        const auto needed = static_cast<std::size_t>(utf8::sequence_length(byte));
        return needed > back ? bytes.substr(0, size - back) : bytes;
    }
    return bytes;
}

// `bytes` without a code unit or a surrogate pair that its end cuts short.
std::string_view whole_utf16_units(std::string_view bytes, bool little_endian)
{
    // Clears the lowest bit of the size, so 5 bytes become 4 and half a code unit is dropped.
    bytes = bytes.substr(0, bytes.size() & ~std::size_t{1});
    if (bytes.size() < 2)
        return bytes;
    // The high byte alone tells a leading surrogate, D8 to DB. It is the second byte of the unit
    // in little-endian order and the first in big-endian. Such a unit at the end has lost its
    // trail and is dropped too.
    const std::size_t last = bytes.size() - 2;
    const auto high_byte = static_cast<unsigned char>(bytes[little_endian ? last + 1 : last]);
    const bool leading_surrogate = high_byte >= 0xD8 && high_byte <= 0xDB;
    return leading_surrogate ? bytes.substr(0, last) : bytes;
}

// Trimming comes before decoding; otherwise the cut itself would show up as a U+FFFD that the file
// does not contain.
std::string decode_start_as(std::string_view bytes, const TextEncoding& encoding)
{
    switch (encoding.tag) {
    case EncodingTag::Utf16Le: return decode_utf16("UTF-16LE", whole_utf16_units(bytes, true));
    case EncodingTag::Utf16Be: return decode_utf16("UTF-16BE", whole_utf16_units(bytes, false));
    case EncodingTag::Legacy: return decode_legacy_start(bytes, encoding.legacy_name);
    case EncodingTag::Utf8:
    case EncodingTag::Utf8Bom: break;
    }
    return utf8::to_valid(whole_utf8_sequences(bytes));
}

} // namespace

std::string decode_to_utf8(std::string_view bytes, const TextEncoding& encoding)
{
    const ChunkReading reading = chunk_reading(bytes, encoding);
    return decode_as(bytes.substr(reading.mark), reading.encoding);
}

std::string decode_head_and_rest(std::string_view head, std::string_view rest, const TextEncoding& encoding)
{
    // The head alone decides the reading. `rest` comes from the middle of the same chunk, so it
    // must follow the head's encoding and is not checked here for a mark of its own.
    const ChunkReading reading = chunk_reading(head, encoding);
    std::string text = decode_start_as(head.substr(reading.mark), reading.encoding);
    text.push_back('\n');
    text += decode_as(rest, reading.encoding);
    return text;
}

} // namespace scrivlet::large_file
