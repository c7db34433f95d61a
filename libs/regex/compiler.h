#pragma once

#include "libs/regex/automaton.h"

#include <tl/expected.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace scrivlet::regex {

inline constexpr std::size_t default_size_limit = 10 * 1024 * 1024;

// The syntax: literals and escapes (\n \t \r \f \v \a, \xHH, \x{H..},
// \uHHHH, \u{H..}, \UHHHHHHHH, a backslash before any ASCII punctuation);
// '.', classes [...] with ranges, negation, nesting, [:alpha:] style ASCII
// classes and the set operations && -- ~~; \d \s \w and their negations
// (Unicode unless u is off); \p{...} and \P{...} with general categories,
// scripts (by script extensions), binary properties and name=value forms;
// ^ $ \A \z; \b \B \< \> \b{start} \b{end} \b{start-half} \b{end-half};
// groups (...), (?:...), (?P<name>...), (?<name>...); look-behind (?<=...)
// and (?<!...) of bounded length; * + ? {n} {n,} {n,m} {,m}, each with a
// lazy form ending in '?'; alternation. Flags (?imsRUux) and (?flags:...):
// i case folding from Unicode data, m line anchors, s dot matches LF,
// R CRLF-aware line anchors and dot, U swapped greed, u Unicode classes,
// x insignificant white space and # comments. Look-ahead and
// backreferences are refused.
//
// Compiles a pattern into an anchored Thompson automaton whose start state
// records group 0. Fails with a readable message on a syntax error, an
// unsupported construct or an automaton larger than size_limit bytes.
tl::expected<Automaton, std::string> compile(std::string_view pattern, std::size_t size_limit = default_size_limit);

// Puts a backslash before every character the pattern syntax treats as
// special, so the result matches the text literally.
std::string escape(std::string_view text);

} // namespace scrivlet::regex
