#pragma once

#include <string>

#include <tl/expected.hpp>

#include "libs/texmath/ast.h"
#include "libs/texmath/draw_list.h"
#include "libs/texmath/math_font.h"

namespace scrivlet::texmath {

// Sets a parsed formula by the TeX rules, with the font's MATH constants,
// in display or text style.
DrawList layout_formula(const NodeList& formula, const MathFont& font, bool display, Rgba color);

} // namespace scrivlet::texmath
