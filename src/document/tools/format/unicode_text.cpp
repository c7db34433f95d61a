/*
 * Decodes UTF-8 one code point at a time and trims Unicode white space from either end of a text.
 * The trimming functions step by the length that code_point_at() reports, so they cut only where a
 * decoded point ends, and they return views into the caller's text.
 */
#include "src/document/tools/format/unicode_text.h"

namespace scrivlet::format {

CodePoint code_point_at(std::string_view text, std::size_t position)
{
    // The caller must pass a position inside the text.
    const auto byte = static_cast<unsigned char>(text[position]);
    std::size_t length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 1;
    if (position + length > text.size())
        return {byte, 1};
    // The lead byte gives its low bits and each following byte adds six: E3 80 80 starts at 3,
    // becomes 0xC0, then 0x3000, with length 3.
    char32_t value = length == 1 ? byte : length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[position + k]);
        if ((next & 0xC0) != 0x80)
            return {byte, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

bool is_unicode_space(char32_t value)
{
    return (value >= 0x09 && value <= 0x0D) || value == 0x20 || value == 0x85 || value == 0xA0 || value == 0x1680
           || (value >= 0x2000 && value <= 0x200A) || value == 0x2028 || value == 0x2029 || value == 0x202F
           || value == 0x205F || value == 0x3000;
}

std::string_view trim_unicode_space_start(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const CodePoint point = code_point_at(text, start);
        if (!is_unicode_space(point.value))
            break;
        start += point.length;
    }
    return text.substr(start);
}

std::string_view trim_unicode_space_end(std::string_view text)
{
    // Walk forward, remembering where the last non-space ended.
    std::size_t end = 0;
    // For "a b " end becomes 1, then 3, and stays 3 over the last space; a text of spaces alone
    // leaves it 0.
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint point = code_point_at(text, i);
        i += point.length;
        if (!is_unicode_space(point.value))
            end = i;
    }
    return text.substr(0, end);
}

std::string_view trim_unicode_space(std::string_view text)
{
    return trim_unicode_space_start(trim_unicode_space_end(text));
}

} // namespace scrivlet::format
