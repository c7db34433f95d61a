#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/markup/highlight/highlight_style.h"

namespace scrivlet::exporting {

// "&", "<", ">", "\"" and "'" as entities; every other byte unchanged.
std::string escape_html(std::string_view text);

// "data:" + mime + ";base64," + the padded standard Base64 of the bytes.
std::string data_uri(std::string_view bytes, std::string_view mime);

// By the file name's extension (ASCII case folded); "application/octet-stream"
// for a missing or unknown one.
std::string image_mime_type(const std::filesystem::path& path);

// "#rrggbb" by the standard HSL formula; alpha is ignored.
std::string css_hex_color(const Hsla& color);

} // namespace scrivlet::exporting
