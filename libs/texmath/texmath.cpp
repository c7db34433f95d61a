/*
 * Turns formula source into a draw list in three steps, fetching the font, parsing and layout, and
 * passes on the first error of the first two.
 */
#include "libs/texmath/texmath.h"

#include "libs/texmath/layout.h"
#include "libs/texmath/math_font.h"
#include "libs/texmath/parser.h"

namespace scrivlet::texmath {

tl::expected<DrawList, std::string> typeset(std::string_view source, bool display, Rgba color)
{
    auto font = MathFont::instance();
    if (!font)
        return tl::make_unexpected(font.error());
    auto formula = parse_formula(source);
    if (!formula)
        return tl::make_unexpected(formula.error());
    return layout_formula(*formula, **font, display, color);
}

} // namespace scrivlet::texmath
