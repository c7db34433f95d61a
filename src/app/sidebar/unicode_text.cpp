/*
 * Trims and lower-cases UTF-8 text by Unicode rules with the help of ICU.
 */
#include "src/app/sidebar/unicode_text.h"

#include "src/util/utf8.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace scrivlet::sidebar {

std::string trim_unicode_space(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        std::size_t next = begin;
        // decode_next() moves next past the scalar; begin follows only once that scalar proved to
        // be a space.
        if (!u_isUWhiteSpace(static_cast<UChar32>(utf8::decode_next(text, next))))
            break;
        begin = next;
    }
    // Walk forward once more to find the last non-space scalar's end.
    std::size_t last_end = begin;
    // For "a b " last_end becomes 1, then 3, so the inner space stays. Text of spaces alone gives
    // an empty result.
    for (std::size_t pos = begin; pos < end;) {
        const char32_t c = utf8::decode_next(text, pos);
        if (!u_isUWhiteSpace(static_cast<UChar32>(c)))
            last_end = pos;
    }
    return std::string(text.substr(begin, last_end - begin));
}

std::string unicode_lower(std::string_view text)
{
    std::string out;
    // The root locale keeps the result independent of the user's language.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

} // namespace scrivlet::sidebar
