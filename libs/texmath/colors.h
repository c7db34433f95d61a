#pragma once

#include <optional>
#include <string_view>

#include "libs/texmath/draw_list.h"

namespace scrivlet::texmath {

// A colour named as in \color{…}: a common name or #rgb / #rrggbb.
std::optional<Rgba> parse_color(std::string_view spec);

} // namespace scrivlet::texmath
