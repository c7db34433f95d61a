/*
 * Converts text between UTF-8 and the legacy encodings through ICU, with a table that maps each
 * standard name to the converters for reading and writing it. Decoding and encoding both open a
 * pair of converters, install a callback that decides what happens to bad characters, and run the
 * shared convert loop. Decoding substitutes, the clean check stops, and encoding escapes and
 * records. When a converter is missing or the conversion fails, decoding and encoding fall back to
 * UTF-8 text instead of reporting an error. Converters are opened per call, so calls share nothing
 * but the constant table.
 */
#include "src/io/file/legacy_codec.h"

#include "src/util/utf8.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unordered_set>

namespace scrivlet {
namespace {

struct LegacyEncoding {
    std::string_view name; // Encoding Standard name
    const char* decoder; // ICU converter that reads it
    const char* encoder; // ICU converter that writes it
    // Lets the encoding detection keep a guess for short input, where single-byte guesses are
    // dropped.
    bool multibyte;
};

// The Encoding Standard's GBK decoder is its gb18030 decoder, while its
// encoder stays within GBK; EUC-KR and Shift_JIS are the Windows supersets.
constexpr std::array encoding_table = {
    LegacyEncoding{"GBK", "gb18030", "GBK", true},
    LegacyEncoding{"gb18030", "gb18030", "gb18030", true},
    LegacyEncoding{"Big5", "windows-950", "windows-950", true},
    LegacyEncoding{"Shift_JIS", "windows-31j", "windows-31j", true},
    LegacyEncoding{"EUC-JP", "EUC-JP", "EUC-JP", true},
    LegacyEncoding{"ISO-2022-JP", "ISO-2022-JP", "ISO-2022-JP", true},
    LegacyEncoding{"EUC-KR", "windows-949", "windows-949", true},
    LegacyEncoding{"windows-874", "windows-874", "windows-874", false},
    LegacyEncoding{"windows-1250", "windows-1250", "windows-1250", false},
    LegacyEncoding{"windows-1251", "windows-1251", "windows-1251", false},
    LegacyEncoding{"windows-1252", "windows-1252", "windows-1252", false},
    LegacyEncoding{"windows-1253", "windows-1253", "windows-1253", false},
    LegacyEncoding{"windows-1254", "windows-1254", "windows-1254", false},
    LegacyEncoding{"windows-1255", "windows-1255", "windows-1255", false},
    LegacyEncoding{"windows-1256", "windows-1256", "windows-1256", false},
    LegacyEncoding{"windows-1257", "windows-1257", "windows-1257", false},
    LegacyEncoding{"windows-1258", "windows-1258", "windows-1258", false},
    LegacyEncoding{"ISO-8859-2", "ISO-8859-2", "ISO-8859-2", false},
    LegacyEncoding{"ISO-8859-3", "ISO-8859-3", "ISO-8859-3", false},
    LegacyEncoding{"ISO-8859-4", "ISO-8859-4", "ISO-8859-4", false},
    LegacyEncoding{"ISO-8859-5", "ISO-8859-5", "ISO-8859-5", false},
    LegacyEncoding{"ISO-8859-6", "ISO-8859-6", "ISO-8859-6", false},
    LegacyEncoding{"ISO-8859-7", "ISO-8859-7", "ISO-8859-7", false},
    LegacyEncoding{"ISO-8859-8", "ISO-8859-8", "ISO-8859-8", false},
    LegacyEncoding{"ISO-8859-10", "ISO-8859-10", "ISO-8859-10", false},
    LegacyEncoding{"ISO-8859-13", "ISO-8859-13", "ISO-8859-13", false},
    LegacyEncoding{"ISO-8859-14", "ISO-8859-14", "ISO-8859-14", false},
    LegacyEncoding{"ISO-8859-15", "ISO-8859-15", "ISO-8859-15", false},
    LegacyEncoding{"KOI8-R", "KOI8-R", "KOI8-R", false},
    LegacyEncoding{"KOI8-U", "KOI8-U", "KOI8-U", false},
    LegacyEncoding{"IBM866", "IBM866", "IBM866", false},
    LegacyEncoding{"macintosh", "macintosh", "macintosh", false},
    LegacyEncoding{"x-mac-cyrillic", "x-mac-cyrillic", "x-mac-cyrillic", false},
};

// Matches the exact spelling, case included. The pointer refers to the constant table, so it stays
// valid and nobody frees it; null means an unknown name.
const LegacyEncoding* find_encoding(std::string_view name)
{
    const auto it = std::find_if(
        encoding_table.begin(), encoding_table.end(), [name](const LegacyEncoding& e) { return e.name == name; });
    return it == encoding_table.end() ? nullptr : &*it;
}

// UTF-8 has no row in the table, so callers that accept it must ask here as well as in
// find_encoding.
bool is_utf8(std::string_view name)
{
    return name == "UTF-8";
}

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

// Holds null when ICU does not know the name or cannot open the converter; callers must test it
// before use.
Converter open_converter(const char* icu_name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(icu_name, &status), &ucnv_close);
    if (U_FAILURE(status))
        converter.reset();
    return converter;
}

// Malformed and unmapped input alike become U+FFFD, also in single-byte
// encodings, where ICU would otherwise substitute U+001A.
void substitute_replacement_character(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
    UConverterCallbackReason reason, UErrorCode* status)
{
    // The higher reasons announce a reset, close or clone of the converter, with no character to
    // replace. For the others, clearing the status is what lets the conversion go on.
    if (reason > UCNV_IRREGULAR)
        return;
    *status = U_ZERO_ERROR;
    const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// The vector keeps the order of first appearance, which the set cannot; the set makes the
// duplicate test cheap.
struct EscapeContext {
    std::vector<char32_t>* unrepresentable;
    std::unordered_set<char32_t> seen;
};

// Writes an unmappable character as a decimal character reference and
// remembers it for the caller's warning.
void escape_as_character_reference(const void* context, UConverterFromUnicodeArgs* args, const UChar* units,
    int32_t length, UChar32 code_point, UConverterCallbackReason reason, UErrorCode* status)
{
    if (reason <= UCNV_IRREGULAR) {
        auto* escape = static_cast<EscapeContext*>(const_cast<void*>(context));
        const auto c = static_cast<char32_t>(code_point);
        // The set also outlives a retry in convert: when the output was too small and the text is
        // converted again from its start, characters already recorded are not added twice.
        if (escape->seen.insert(c).second)
            escape->unrepresentable->push_back(c);
    }
    // Writes U+4E2D as "&#20013;", for example, so one character of three UTF-8 bytes can take
    // eight bytes of output.
    UCNV_FROM_U_CALLBACK_ESCAPE(UCNV_ESCAPE_XML_DEC, args, units, length, code_point, reason, status);
}

// Converts between two ICU converters in one pass, growing the output until
// it fits. Returns false when ICU reports an error other than lack of room.
// Without `flush` a character cut off by the end of the input is left out.
bool convert(UConverter* target, UConverter* source, std::string_view input, std::size_t estimate, std::string& output,
    bool flush = true)
{
    // The minimum gives the doubling below a nonzero start even for an estimate of 0.
    std::size_t capacity = std::max<std::size_t>(estimate, 64);
    for (;;) {
        output.resize(capacity);
        // Each try begins again at the first input byte, so shift state or a partial character
        // left from the previous try must not leak into it.
        ucnv_resetToUnicode(source);
        ucnv_resetFromUnicode(target);
        UErrorCode status = U_ZERO_ERROR;
        char* out = output.data();
        const char* in = input.data();
        // ICU converts by way of UTF-16 and refills this buffer itself, so its size does not limit
        // the input.
        std::array<UChar, 4096> pivot{};
        UChar* pivot_source = pivot.data();
        UChar* pivot_target = pivot.data();
        ucnv_convertEx(target, source, &out, output.data() + output.size(), &in, input.data() + input.size(),
            pivot.data(), &pivot_source, &pivot_target, pivot.data() + pivot.size(), true, flush, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // Twenty copies of U+4E2D written to windows-1252 are 60 bytes in and 160 out: the
            // estimate of 76 grows to 152, then 304, which fits.
            capacity *= 2;
            continue;
        }
        // Cuts off the unused room, leaving exactly the bytes written.
        output.resize(static_cast<std::size_t>(out - output.data()));
        return U_SUCCESS(status);
    }
}

// Without `flush` the bytes are the start of a longer text.
std::string decode_with_icu(std::string_view bytes, std::string_view name, bool flush)
{
    // An unknown name leaves the decoder null and takes the same way out as a converter that fails
    // to open: the bytes are treated as UTF-8 and repaired.
    const auto* encoding = find_encoding(name);
    Converter decoder = encoding ? open_converter(encoding->decoder) : Converter(nullptr, &ucnv_close);
    Converter utf8 = open_converter("UTF-8");
    if (!decoder || !utf8)
        return utf8::to_valid(bytes);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(decoder.get(), substitute_replacement_character, nullptr, nullptr, nullptr, &status);
    std::string text;
    // One byte becomes at most three UTF-8 bytes (U+FFFD or a BMP character).
    if (!convert(utf8.get(), decoder.get(), bytes, bytes.size() * 3 + 16, text, flush))
        return utf8::to_valid(bytes);
    return text;
}

} // namespace

bool is_supported_legacy_encoding(std::string_view name)
{
    return is_utf8(name) || find_encoding(name) != nullptr;
}

// False for unknown names and for UTF-8, since neither is in the table.
bool is_multibyte_legacy_encoding(std::string_view name)
{
    const auto* encoding = find_encoding(name);
    return encoding && encoding->multibyte;
}

std::string decode_legacy(std::string_view bytes, std::string_view name)
{
    return decode_with_icu(bytes, name, true);
}

// For the GBK bytes D6 D0 CE this gives one character and drops the lone CE, where decode_legacy
// would add U+FFFD for it.
std::string decode_legacy_start(std::string_view bytes, std::string_view name)
{
    return decode_with_icu(bytes, name, false);
}

bool decodes_cleanly(std::string_view bytes, std::string_view name)
{
    if (is_utf8(name))
        return utf8::is_valid(bytes);
    const auto* encoding = find_encoding(name);
    if (!encoding)
        return false;
    Converter decoder = open_converter(encoding->decoder);
    Converter utf8 = open_converter("UTF-8");
    if (!decoder || !utf8)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    // Stopping leaves ICU's error in the status, so convert returns false at the first bad
    // sequence; a substituting callback would hide it.
    ucnv_setToUCallBack(decoder.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::string ignored;
    // Flushes by default, so a character cut off at the end of the bytes also counts as not clean.
    return convert(utf8.get(), decoder.get(), bytes, bytes.size() * 3 + 16, ignored);
}

LegacyEncoded encode_legacy(std::string_view text, std::string_view name)
{
    LegacyEncoded result;
    const auto* encoding = find_encoding(name);
    Converter encoder = encoding ? open_converter(encoding->encoder) : Converter(nullptr, &ucnv_close);
    Converter utf8 = open_converter("UTF-8");
    // UTF-8 and unknown names end here: the text is returned unchanged, with nothing listed as
    // unrepresentable.
    if (!encoder || !utf8) {
        result.bytes = std::string(text);
        return result;
    }
    // Points into `result`, and the encoder keeps a pointer to this context, so both must stay in
    // place until the conversion is done.
    EscapeContext context{&result.unrepresentable, {}};
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(encoder.get(), escape_as_character_reference, &context, nullptr, nullptr, &status);
    // The estimate suits text that mostly fits the encoding; many character references just cost
    // further tries.
    if (!convert(encoder.get(), utf8.get(), text, text.size() + 16, result.bytes))
        result.bytes = std::string(text);
    return result;
}

} // namespace scrivlet
