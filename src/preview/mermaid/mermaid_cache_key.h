#pragma once

#include "src/preview/render_cache.h"

#include <string>
#include <string_view>

namespace scrivlet::preview {

// The key of a diagram: its source without trailing carriage returns and
// line feeds, and the theme's dark flag.
MermaidCacheKey mermaid_cache_key(std::string_view source, bool dark);

// The PNG's name in the diagram cache: the SHA-256 of the key's source
// followed by one byte (1 for dark, 0 for light), as 64 lower-case hex digits,
// then ".png".
std::string mermaid_png_file_name(const MermaidCacheKey& key);

} // namespace scrivlet::preview
