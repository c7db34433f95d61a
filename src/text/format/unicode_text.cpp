/*
 * Recognises Unicode white space by code point and strips it from either end of a UTF-8 text. The
 * trimmers decode forward with `utf8::decode_next`, which moves the index on, and return views
 * into the caller's text, which must outlive them.
 */
#include "src/text/format/unicode_text.h"

#include "src/util/utf8.h"

namespace scrivlet::format {

bool is_unicode_space(char32_t value)
{
    return (value >= 0x09 && value <= 0x0D) || value == 0x20 || value == 0x85 || value == 0xA0 || value == 0x1680
           || (value >= 0x2000 && value <= 0x200A) || value == 0x2028 || value == 0x2029 || value == 0x202F
           || value == 0x205F || value == 0x3000;
}

std::string_view trim_unicode_space_start(std::string_view text)
{
    std::size_t start = 0;
    // `start` moves up only after a space has been decoded, so the break leaves it on the first
    // byte of the character that stays.
    for (std::size_t next = 0; next < text.size(); start = next) {
        if (!is_unicode_space(utf8::decode_next(text, next)))
            break;
    }
    return text.substr(start);
}

std::string_view trim_unicode_space_end(std::string_view text)
{
    // Walk forward, remembering where the last non-space ended.
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!is_unicode_space(utf8::decode_next(text, i)))
            end = i;
    }
    return text.substr(0, end);
}

std::string_view trim_unicode_space(std::string_view text)
{
    return trim_unicode_space_start(trim_unicode_space_end(text));
}

} // namespace scrivlet::format
