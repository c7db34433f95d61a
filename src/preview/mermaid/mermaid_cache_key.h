#pragma once

#include "src/preview/render_cache.h"

#include <string>
#include <string_view>

namespace scrivlet::preview {

// The key of a diagram: its source without trailing carriage returns and
// line feeds, the theme's dark flag and the picture's scale (1 to
// max_mermaid_scale).
MermaidCacheKey mermaid_cache_key(std::string_view source, bool dark, int scale = 1);

// The picture's scale for a screen of `device_pixel_ratio`: the next whole
// ratio up, so the picture is only ever shrunk to fit.
int mermaid_scale_for(double device_pixel_ratio);
inline constexpr int max_mermaid_scale = 3;

// The PNG's name in the diagram cache: the SHA-256 of the key's source
// followed by one byte (1 for dark, 0 for light), as 64 lower-case hex digits,
// then "@2x" or "@3x" for a scale above 1, then ".png".
std::string mermaid_png_file_name(const MermaidCacheKey& key);

} // namespace scrivlet::preview
