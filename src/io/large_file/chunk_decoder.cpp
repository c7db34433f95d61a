#include "src/io/large_file/chunk_decoder.h"

#include "src/io/file/legacy_codec.h"
#include "src/util/utf8.h"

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

std::string utf16_to_utf8(const std::vector<UChar>& units, std::size_t count)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8WithSub(nullptr, 0, &needed, units.data(), static_cast<int32_t>(count), 0xFFFD, nullptr, &status);
    std::string out(static_cast<std::size_t>(needed), '\0');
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
    if (U_FAILURE(status))
        return {};
    return utf16_to_utf8(units, static_cast<std::size_t>(count));
}

} // namespace

std::string decode_to_utf8(std::string_view bytes, const TextEncoding& encoding)
{
    if (encoding.tag == EncodingTag::Utf8 || encoding.tag == EncodingTag::Utf8Bom)
        return utf8::to_valid(bytes);
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return utf8::to_valid(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE"))
        return decode_utf16("UTF-16LE", bytes.substr(2));
    if (bytes.starts_with("\xFE\xFF"))
        return decode_utf16("UTF-16BE", bytes.substr(2));
    if (encoding.tag == EncodingTag::Utf16Le)
        return decode_utf16("UTF-16LE", bytes);
    if (encoding.tag == EncodingTag::Utf16Be)
        return decode_utf16("UTF-16BE", bytes);
    return decode_legacy(bytes, encoding.legacy_name);
}

} // namespace scrivlet::large_file
