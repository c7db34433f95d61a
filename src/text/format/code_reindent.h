#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scrivlet::format {

// Where the line lexer stands between characters and between lines.
enum class CodeLexMode : std::uint8_t { Code, LineComment, BlockComment, SingleQuoted, DoubleQuoted, Template };

// Advances the lexer over one line (without its break); in code, counts
// brackets into `depth` (never below 0) when `count_brackets` is set.
void scan_code_line(std::string_view line, CodeLexMode& mode, std::int32_t& depth, bool count_brackets);

// Re-indents JavaScript, TypeScript or CSS by bracket depth: two spaces per
// level, one extra level after a line that ends in an operator or comma,
// runs of blank lines collapsed to one; comments and template strings that
// span lines keep their own lines. Always ends in a line feed. Throws
// `Refused` past the limits of format_limits.h.
std::string reindent_code(std::string_view text);

// Whether a TOML or YAML text holds a '#' outside quoted strings.
bool has_hash_comment(std::string_view text);

} // namespace scrivlet::format
