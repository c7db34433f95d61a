#pragma once

#include <cstddef>
#include <string_view>

namespace scrivlet::format {

// One code point of a UTF-8 text and the bytes it takes; invalid bytes count
// as one byte each.
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 1;
};

CodePoint code_point_at(std::string_view text, std::size_t position);
bool is_unicode_space(char32_t value);
std::string_view trim_unicode_space_end(std::string_view text);
std::string_view trim_unicode_space_start(std::string_view text);
std::string_view trim_unicode_space(std::string_view text);

} // namespace scrivlet::format
