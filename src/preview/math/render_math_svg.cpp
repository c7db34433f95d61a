/*
 * Typesets a formula, fits its box, and writes it as an SVG with pixel measures, going through the
 * shared cache. Two threads that miss the same key may both render it; the later store then
 * replaces the earlier.
 */
#include "src/preview/math/render_math_svg.h"

#include <algorithm>

#include "libs/texmath/texmath.h"
#include "src/preview/math/fit_box.h"

namespace scrivlet::preview {
namespace {

constexpr std::string_view cache_unavailable = "公式缓存不可用";

MathRenderResult render_uncached(std::string_view source, bool display, float font_size)
{
    auto list = texmath::typeset(source, display, texmath::Rgba{0, 0, 0, 255});
    if (!list)
        return tl::make_unexpected(list.error());
    fit_box_to_drawing(*list);

    texmath::SvgOptions options;
    options.font_size = font_size;
    options.padding = 0.0F;
    options.stroke_width = 1.2F;
    MathSvg svg;
    svg.svg = std::make_shared<const std::string>(texmath::write_svg(*list, options));
    const double size = font_size;
    // The list measures in em, so the font size turns it into pixels: height 0.75 and depth 0.25
    // at 16 px give 16 px with the baseline at 12. At least 1 px is kept, so an empty formula
    // still has an area.
    svg.width = std::max(static_cast<float>(static_cast<double>(list->width) * size), 1.0F);
    svg.height = std::max(static_cast<float>((static_cast<double>(list->height) + list->depth) * size), 1.0F);
    svg.baseline = static_cast<float>(static_cast<double>(list->height) * size);
    return svg;
}

} // namespace

MathRenderResult render_math_svg(
    std::string_view source, bool display, float font_size, const std::shared_ptr<PreviewRenderCache>& cache)
{
    MathCacheKey key{std::string(source), math_size_key(font_size), display};
    {
        auto guard = cache->lock();
        if (!guard)
            return tl::make_unexpected(std::string(cache_unavailable));
        if (auto it = guard->math().find(key); it != guard->math().end())
            return it->second;
    }

    MathRenderResult result = render_uncached(source, display, font_size);

    // Failing to get the lock here only loses the stored copy; the finished result is still
    // returned.
    auto guard = cache->lock();
    if (guard)
        guard->math().insert_or_assign(std::move(key), result);
    return result;
}

} // namespace scrivlet::preview
