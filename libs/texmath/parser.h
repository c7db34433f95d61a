#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "libs/texmath/ast.h"

namespace scrivlet::texmath {

// Limits that keep hostile input from exhausting the stack or the heap.
inline constexpr int max_nesting = 64;
inline constexpr std::size_t max_nodes = 20000;

// Parses a TeX formula (math mode) into a node list, or gives a message
// saying what is wrong and where.
tl::expected<NodeList, std::string> parse_formula(std::string_view source);

} // namespace scrivlet::texmath
