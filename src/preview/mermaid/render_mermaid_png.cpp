/*
 * Draws Mermaid diagrams to PNG bytes and stores them in the cache folder as two separate steps.
 * Drawing settles the path, waits for a render slot, lays out the diagram and rasterises it only
 * if the file is not there yet. Storing writes whatever bytes the drawing left. The slots are
 * shared by all draws in the process.
 */
#include "src/preview/mermaid/render_mermaid_png.h"

#include "libs/mermaid/mermaid.h"
#include "src/document/error_texts/error_texts.h"
#include "src/platform/worker_count.h"
#include "src/preview/mermaid/mermaid_cache_key.h"
#include "src/preview/mermaid/svg_rasterizer.h"
#include "src/util/atomic_write.h"
#include "src/util/profile_dirs.h"

#include <cmath>
#include <semaphore>
#include <system_error>

namespace scrivlet::preview {

namespace {

// Each render holds a parsed diagram, an SVG and a full canvas in memory;
// a document full of diagrams must not start them all at once.
std::counting_semaphore<>& render_slots()
{
    static std::counting_semaphore<> slots(platform::worker_count({.most = 4, .processors_each = 2}));
    return slots;
}

// Holds one slot for its lifetime, so every early return gives it back. A copy would release the
// same slot twice.
class RenderSlot {
public:
    RenderSlot() { render_slots().acquire(); }
    ~RenderSlot() { render_slots().release(); }
    RenderSlot(const RenderSlot&) = delete;
    RenderSlot& operator=(const RenderSlot&) = delete;
};

bool is_positive_finite(double value)
{
    return std::isfinite(value) && value > 0;
}

} // namespace

std::filesystem::path mermaid_cache_folder()
{
    return cache_dir() / "mermaid";
}

tl::expected<DrawnMermaid, std::string> draw_mermaid_png(
    std::string_view source, bool dark, int scale, const std::stop_token& stop)
{
    const auto key = mermaid_cache_key(source, dark, scale);
    const auto folder = mermaid_cache_folder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return tl::unexpected(error.message());
    auto path = folder / mermaid_png_file_name(key);

    const auto& theme = dark ? mermaid::dark_theme() : mermaid::light_theme();
    RenderSlot slot;
    // Asked after the wait, which may have been long; from here on a stop request has no effect.
    if (stop.stop_requested())
        return tl::unexpected(std::string("已取消"));
    // The layout runs even when the PNG exists, because the diagram's size is taken from it and
    // not from the file.
    auto diagram = mermaid::render_svg(source, theme);
    if (!diagram)
        return tl::unexpected(diagram.error());
    DrawnMermaid drawn{{path, static_cast<float>(diagram->width), static_cast<float>(diagram->height)}, {}};

    // An existing entry returns with `png` empty, which tells store_mermaid_png to write nothing.
    // If the check itself fails, the diagram is drawn anyway.
    if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error)
        return drawn;

    RasterRequest request;
    request.svg = diagram->svg;
    request.background = theme.background;
    // The key's clamped scale, not the argument, so the pixels match the "@2x" or "@3x" in the
    // file name.
    request.scale = key.scale;
    if (is_positive_finite(diagram->width) && is_positive_finite(diagram->height)) {
        request.default_width = diagram->width;
        request.default_height = diagram->height;
    }
    auto png = rasterize_svg_to_png(request);
    if (!png)
        return tl::unexpected(png.error());
    drawn.png = std::move(*png);
    return drawn;
}

tl::expected<MermaidPng, std::string> store_mermaid_png(const DrawnMermaid& drawn)
{
    // Must come before the write, which would otherwise replace the cached picture with an empty
    // file.
    if (drawn.png.empty())
        return drawn.result;
    if (auto written = atomic_write(drawn.result.path, drawn.png); !written)
        return tl::unexpected(error_texts::text(written.error()));
    return drawn.result;
}

tl::expected<MermaidPng, std::string> render_mermaid_png(
    std::string_view source, bool dark, const std::stop_token& stop)
{
    auto drawn = draw_mermaid_png(source, dark, 1, stop);
    if (!drawn)
        return tl::unexpected(drawn.error());
    return store_mermaid_png(*drawn);
}

} // namespace scrivlet::preview
