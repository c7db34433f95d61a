#pragma once

#include <string>
#include <string_view>

namespace scrivlet::sidebar {

// The text without Unicode White_Space at either end (U+3000 included).
std::string trim_unicode_space(std::string_view text);

// The text with the full Unicode lower-case mapping applied.
std::string unicode_lower(std::string_view text);

} // namespace scrivlet::sidebar
