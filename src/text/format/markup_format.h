#pragma once

#include <string_view>

#include "src/text/format/format_error.h"

namespace scrivlet::format {

// Re-indents XML or HTML by element depth, two spaces per level: white space
// between tags goes, other text stays as it is, and everything inside pre,
// style, script and textarea is kept. HTML does not require end tags to
// match their start tags. Fails with the reader's message;
// throws `Refused` past the limits of format_limits.h.
Formatted format_markup(std::string_view text, bool html);

} // namespace scrivlet::format
