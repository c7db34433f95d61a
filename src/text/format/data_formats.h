#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace scrivlet::format {

// Each rewrites a whole document in its canonical layout or fails with the
// user-facing message (a fixed Chinese prefix and the reader's message).

// Two-space indentation, members in input order, at most 127 levels.
tl::expected<std::string, std::string> format_json(std::string_view text);
// One document only, written in block style after "---"; refused when it
// holds comments.
tl::expected<std::string, std::string> format_yaml(std::string_view text);
// Keys sorted at every level; refused when it holds comments.
tl::expected<std::string, std::string> format_toml(std::string_view text);
// Fields quoted only where needed; every record as long as the header.
tl::expected<std::string, std::string> format_csv(std::string_view text);

} // namespace scrivlet::format
