#pragma once

#include <string>
#include <string_view>

namespace scrivlet::format {

// Lays SQL out clause by clause: each top-level keyword on its own line with
// the clause's items below it, one per line and indented two spaces;
// keywords in lower case; parenthesised stretches up to 50 characters stay
// on one line. The result carries no surrounding white space. Throws
// `Refused` past the limits of format_limits.h.
std::string format_sql(std::string_view text);

} // namespace scrivlet::format
