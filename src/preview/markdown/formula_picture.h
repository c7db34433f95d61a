#pragma once

#include "src/preview/render_cache.h"

#include <QColor>
#include <QImage>

namespace scrivlet::preview {

// How the preview inks its formulas: the text colour and the screen's device
// pixels per pixel.
struct FormulaInk {
    QColor colour;
    qreal scale = 1;
};

// The formula's SVG parsed and drawn into a picture of its size at the ink's
// density, for any thread. A formula too large for `most_picture_pixels` at
// that density is drawn at the density that fits, and painted scaled up.
QImage draw_formula_picture(const MathSvg& svg, const FormulaInk& ink);

inline constexpr qreal most_picture_pixels = 8.0 * 1024 * 1024;

} // namespace scrivlet::preview
