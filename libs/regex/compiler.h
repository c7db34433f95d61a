#pragma once

#include "libs/regex/automaton.h"

#include <tl/expected.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace scrivlet::regex {

inline constexpr std::size_t kDefaultSizeLimit = 10 * 1024 * 1024;

// Compiles a pattern into an anchored Thompson automaton whose start state
// records group 0. Fails with a readable message on a syntax error, an
// unsupported construct or an automaton larger than size_limit bytes.
tl::expected<Automaton, std::string> compile(std::string_view pattern,
                                             std::size_t size_limit = kDefaultSizeLimit);

// Puts a backslash before every character the pattern syntax treats as
// special, so the result matches the text literally.
std::string escape(std::string_view text);

} // namespace scrivlet::regex
