#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace scrivlet::format {

// The text of a document of editor language `language` in its canonical
// layout, or the message that says why it cannot be formatted.
tl::expected<std::string, std::string> format_text(std::string_view language, std::string_view text);

} // namespace scrivlet::format
