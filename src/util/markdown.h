#pragma once

#include <string>
#include <string_view>

namespace scrivlet {

// The anchor of a heading: lower-cased letters and digits, "_" and "-"
// kept, runs of white space made one "-", everything else dropped, and no
// "-" at either end.
std::string heading_slug(std::string_view text);

// A link target with its %XX escapes decoded, read as UTF-8 (ill-formed
// bytes become U+FFFD).
std::string decode_link_path(std::string_view text);

} // namespace scrivlet
