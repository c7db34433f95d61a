#pragma once

#include <string_view>

namespace scrivlet::format {

// Unicode white space (the White_Space property).
bool is_unicode_space(char32_t value);
std::string_view trim_unicode_space_end(std::string_view text);
std::string_view trim_unicode_space_start(std::string_view text);
std::string_view trim_unicode_space(std::string_view text);

} // namespace scrivlet::format
