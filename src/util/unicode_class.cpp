/*
 * Classifies code points and trims or lower-cases UTF-8 text, asking ICU where fixed ranges do not
 * settle the answer. Trimming decodes one scalar at a time and returns a view into the caller's
 * text, which must outlive it.
 */
#include "src/util/unicode_class.h"

#include "src/util/utf8.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace scrivlet {

bool is_cjk_word_character(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)
        || (c >= 0xF900 && c <= 0xFAFF);
}

bool is_alphanumeric(char32_t c)
{
    const auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC))
        return true;
    // Digits are not Alphabetic, so the number categories are checked apart; "½" passes as
    // U_OTHER_NUMBER.
    const auto type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_white_space(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trim_white_space_start(std::string_view text)
{
    std::size_t start = 0;
    for (std::size_t next = 0; start < text.size(); start = next) {
        if (!is_white_space(utf8::decode_next(text, next)))
            break;
    }
    return text.substr(start);
}

std::string_view trim_white_space_end(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        // Steps back over at most three continuation bytes to reach a lead byte: for U+3000,
        // stored as E3 80 80, it stops at E3.
        while (start > 0 && end - start < 4 && utf8::is_continuation(static_cast<unsigned char>(text[start])))
            --start;
        std::size_t next = start;
        // A scalar that does not end exactly here is an ill-formed tail.
        if (!is_white_space(utf8::decode_next(text, next)) || next != end)
            break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text)
{
    return trim_white_space_start(trim_white_space_end(text));
}

std::string unicode_lower(std::string_view text)
{
    std::string out;
    // The result can differ in length, so byte offsets do not carry over: "İ" takes two bytes and
    // its lower-case form three.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

} // namespace scrivlet
