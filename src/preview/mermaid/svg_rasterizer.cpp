/*
 * Parses SVG text with librsvg, paints it onto a cairo image surface and returns the surface
 * encoded as PNG bytes. The canvas size is settled before anything is allocated: the SVG's own
 * size or the request's defaults, times a scale that is lowered, though not below 1, to respect
 * the pixel limit. Background, scaling and drawing are then applied to one context in that order.
 * Failures come back as text, and the smart pointers release the handle, surface and context on
 * each return path.
 */
#include "src/preview/mermaid/svg_rasterizer.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace scrivlet::preview {

namespace {

constexpr char allocation_error[] = "Failed to allocate pixmap";
// Beyond this a single diagram would take gigabytes; refuse it like any other
// canvas that cannot be created.
constexpr std::uint64_t max_canvas_pixels = std::uint64_t{1} << 26;

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
};

std::optional<Rgba> parse_hex_colour(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty() || text.front() != '#')
        return std::nullopt;
    std::string digits(text.substr(1));
    // Checking the digits first keeps std::stoi below from throwing. A lone "#" passes this loop
    // but fails the length check.
    for (const char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    // Short form doubles each digit: "#f80" becomes "ff8800".
    if (digits.size() == 3)
        digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    const auto channel = [&](std::size_t i) { return std::stoi(digits.substr(i, 2), nullptr, 16) / 255.0; };
    return Rgba{channel(0), channel(2), channel(4), digits.size() == 8 ? channel(6) : 1.0};
}

std::uint32_t canvas_extent(double size)
{
    const double rounded = std::round(size); // half away from zero
    // Written as a negation so that NaN lands here too; 0.4 rounds to 0 and also gives 1.
    if (!(rounded >= 1))
        return 1;
    // Converting an out-of-range double to an integer is undefined, so large values saturate
    // before the cast.
    if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

// The scale asked for, or the largest one below it whose canvas stays
// within the pixel limit, but never below 1.
double fitting_scale(double asked, double width, double height)
{
    const double scale = std::isfinite(asked) ? std::max(asked, 1.0) : 1.0;
    const double pixels = std::max(width, 1.0) * std::max(height, 1.0) * scale * scale;
    if (!(pixels > static_cast<double>(max_canvas_pixels)))
        return scale;
    // Pixels grow with the square of the scale, hence the root. A 4096 by 4096 diagram at scale 4
    // would need 2^28 pixels, four times the limit, so the scale is halved to 2.
    return std::max(1.0, scale * std::sqrt(static_cast<double>(max_canvas_pixels) / pixels));
}

std::string take_error(GError* error)
{
    // The message belongs to the GError and must be copied before the error is freed.
    std::string text = error && error->message ? error->message : "SVG rendering failed";
    if (error)
        g_error_free(error);
    return text;
}

cairo_status_t append_png_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

using HandlePtr = std::unique_ptr<RsvgHandle, decltype(&g_object_unref)>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

} // namespace

tl::expected<std::string, std::string> rasterize_svg_to_png(const RasterRequest& request)
{
    GError* error = nullptr;
    HandlePtr handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(request.svg.data()), request.svg.size(), &error),
        &g_object_unref);
    if (!handle)
        return tl::unexpected(take_error(error));

    double width = request.default_width;
    double height = request.default_height;
    double svg_width = 0, svg_height = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &svg_width, &svg_height)) {
        width = svg_width;
        height = svg_height;
    }
    const double scale = fitting_scale(request.scale, width, height);
    const std::uint32_t canvas_width = canvas_extent(width * scale);
    const std::uint32_t canvas_height = canvas_extent(height * scale);
    // The scale stops at 1, so a canvas can still be too big: 100000 by 1000 is 100 million
    // pixels, above the limit of 67108864.
    if (canvas_width >= (1U << 29) || canvas_height >= (1U << 29)
        || std::uint64_t{canvas_width} * canvas_height > max_canvas_pixels)
        return tl::unexpected(std::string(allocation_error));

    SurfacePtr surface(cairo_image_surface_create(
                           CAIRO_FORMAT_ARGB32, static_cast<int>(canvas_width), static_cast<int>(canvas_height)),
        &cairo_surface_destroy);
    // Cairo reports a failed creation through the surface's status, not through a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return tl::unexpected(std::string(allocation_error));
    ContextPtr cr(cairo_create(surface.get()), &cairo_destroy);
    if (const auto fill = parse_hex_colour(request.background)) {
        cairo_set_source_rgba(cr.get(), fill->r, fill->g, fill->b, fill->a);
        cairo_paint(cr.get());
    }
    cairo_scale(cr.get(), scale, scale);
    // The viewport is in user units, because cairo_scale already maps them to pixels.
    const RsvgRectangle viewport{0, 0, width, height};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error))
        return tl::unexpected(take_error(error));
    cairo_surface_flush(surface.get());

    std::string png;
    // Cairo hands over the PNG in pieces, and the callback appends each one to png.
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), &append_png_bytes, &png);
    if (status != CAIRO_STATUS_SUCCESS)
        return tl::unexpected(std::string(cairo_status_to_string(status)));
    return png;
}

} // namespace scrivlet::preview
