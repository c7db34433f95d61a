#pragma once

#include <string>

#include "libs/texmath/draw_list.h"

namespace scrivlet::texmath {

struct SvgOptions {
    float font_size = 16.0F; // pixels per em
    float padding = 0.0F; // pixels around the box
    float stroke_width = 1.2F; // pixels, for stroked items
};

// An SVG document of the laid-out formula, glyphs written as outline paths.
std::string write_svg(const DrawList& list, const SvgOptions& options);

} // namespace scrivlet::texmath
