#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace scrivlet::preview {

struct RasterRequest {
    std::string_view svg;
    // "#rgb", "#rrggbb" or "#rrggbbaa" fills the canvas; anything else leaves
    // it transparent.
    std::string_view background;
    // Used when the SVG names no size of its own.
    double default_width = 800;
    double default_height = 600;
    // Pixels per user unit; lowered towards 1 where the canvas would pass
    // its pixel limit.
    double scale = 1;
};

// Draws an SVG at `scale` pixels per user unit and encodes it as an 8-bit
// RGBA PNG. Errors are the rasteriser's or encoder's own texts, or
// "Failed to allocate pixmap" for a canvas that cannot be created.
tl::expected<std::string, std::string> rasterize_svg_to_png(const RasterRequest& request);

} // namespace scrivlet::preview
