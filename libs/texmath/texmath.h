#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "libs/texmath/draw_list.h"
#include "libs/texmath/svg_writer.h"

namespace scrivlet::texmath {

// Parses and lays out one formula in display or text (inline) style. The
// error is a message for people: what is wrong in the formula.
tl::expected<DrawList, std::string> typeset(std::string_view source, bool display, Rgba color = {});

} // namespace scrivlet::texmath
