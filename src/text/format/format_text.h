#pragma once

#include <stop_token>
#include <string_view>

#include "src/text/format/format_error.h"

namespace scrivlet::format {

// The text of a document of editor language `language` in its canonical
// layout, or why it cannot be formatted. Memory and
// work stay bounded on any input; a run whose `stop` is requested ends soon
// after with a failure.
Formatted format_text(std::string_view language, std::string_view text, std::stop_token stop = {});

} // namespace scrivlet::format
