#pragma once

#include <string_view>

#include "src/text/format/format_error.h"

namespace scrivlet::format {

// Each rewrites a whole document in its canonical layout or fails, a failed
// read with the reader's message.

// Two-space indentation, members in input order, at most 127 levels.
Formatted format_json(std::string_view text);
// One document only, written in block style after "---"; refused when it
// holds comments.
Formatted format_yaml(std::string_view text);
// Keys sorted at every level; refused when it holds comments.
Formatted format_toml(std::string_view text);
// Fields quoted only where needed; every record as long as the header.
Formatted format_csv(std::string_view text);

} // namespace scrivlet::format
