#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "src/preview/render_cache.h"

namespace scrivlet::preview {

// The one way formulas are rendered: an SVG with its pixel size and
// baseline, memoised (success or failure) in the cache's math map. The
// cache's lock is held only to look up and to store, never while rendering.
MathRenderResult render_math_svg(
    std::string_view source, bool display, float font_size, const std::shared_ptr<PreviewRenderCache>& cache);

} // namespace scrivlet::preview
