/*
 * Checks the SVG that write_svg() makes from a typeset formula, both as text and as pixels.
 * Formulas go through typeset() and write_svg(), and librsvg then draws the result on a
 * transparent cairo surface, where a nonzero alpha value counts as ink. The remaining test reads
 * the attributes straight from the string and needs no rendering. The image size is the list's
 * width and its height plus depth, multiplied by the font size.
 */
#include "libs/texmath/texmath.h"
#include "tests/libs/texmath/formula_file.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace scrivlet::texmath {
namespace {

// Renders an SVG with librsvg and counts the pixels that received ink.
struct Rasterised {
    // Stays false when librsvg refuses the document, which tells a syntax error from a valid image
    // that draws nothing.
    bool parsed = false;
    int inked = 0;
};

Rasterised rasterise(const std::string& svg, int width, int height)
{
    Rasterised r;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (!handle) {
        if (error)
            g_error_free(error);
        return r;
    }
    r.parsed = true;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    // Cairo requires a flush before the pixels are read directly, or pending drawing may be absent
    // from the data.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows can be padded, so the offset of a row is y times the stride, not width times 4. Alpha
    // is the byte at offset 3 of a pixel on a little-endian machine.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (data[y * stride + x * 4 + 3] != 0)
                ++r.inked;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return r;
}

TEST(TexSvg, EverySheetFormulaRendersToInk)
{
    const auto formulas = read_formula_file(std::string(SCRIVLET_SOURCE_DIR) + "/tests/libs/texmath/formula_sheet.txt");
    // An unreadable file gives an empty list, and without this check the loop would pass with
    // nothing tested.
    ASSERT_GE(formulas.size(), 100u);
    for (const std::string& formula : formulas) {
        auto list = typeset(formula, true);
        ASSERT_TRUE(list) << formula << ": " << list.error();
        SvgOptions options;
        options.font_size = 20;
        const std::string svg = write_svg(*list, options);
        EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\""));
        EXPECT_TRUE(svg.ends_with("</svg>"));
        // Adding one before the cast makes room for a fraction: a width of 3.27 gives 65.4, then
        // 66 pixels. The lower bound of 1 avoids an empty surface.
        const int width = std::max(1, static_cast<int>(list->width * 20 + 1));
        const int height = std::max(1, static_cast<int>((list->height + list->depth) * 20 + 1));
        const Rasterised r = rasterise(svg, width, height);
        EXPECT_TRUE(r.parsed) << formula;
        EXPECT_GT(r.inked, 10) << formula;
    }
}

TEST(TexSvg, ABoxedFrameLiesWholeInsideTheImage)
{
    auto list = typeset("\\boxed{E = mc^2}", true);
    ASSERT_TRUE(list);
    SvgOptions options;
    options.font_size = 20;
    const std::string svg = write_svg(*list, options);
    const double width = list->width * 20;
    const double height = (list->height + list->depth) * 20;
    // Rounding up keeps the last, partly covered column and row, while the viewport below keeps
    // the exact size so that the drawing is not stretched.
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
    cairo_t* cr = cairo_create(surface);
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), nullptr);
    ASSERT_NE(handle, nullptr);
    const RsvgRectangle viewport{0, 0, width, height};
    rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Reads the opacity of one pixel. A frame line centred on the image edge would lose its outer
    // half and could leave the edge pixel partly transparent, whereas a line wholly inside gives
    // 255. The checks sample the middle of the left and top edges, away from the corners.
    const auto alpha = [&](int x, int y) { return data[y * stride + x * 4 + 3]; };
    // The first column and row are covered by the whole line, not half of it.
    EXPECT_EQ(alpha(0, static_cast<int>(height / 2)), 255);
    EXPECT_EQ(alpha(static_cast<int>(width / 2), 0), 255);
    g_object_unref(handle);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(TexSvg, SizeAndStrokeFollowTheOptions)
{
    auto list = typeset("\\boxed{x}", false);
    ASSERT_TRUE(list);
    SvgOptions options;
    options.font_size = 10;
    options.stroke_width = 1.2F;
    const std::string svg = write_svg(*list, options);
    double width = 0;
    double height = 0;
    // The format string fixes the order of the attributes as well as their values: xmlns, width,
    // height. Two conversions mean that both sizes were found.
    ASSERT_EQ(std::sscanf(svg.c_str(), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%lf\" height=\"%lf\"", &width,
                  &height),
        2);
    // The tolerance absorbs the rounding of the numbers when they are written as text.
    EXPECT_NEAR(width, list->width * 10, 0.01);
    EXPECT_NEAR(height, (list->height + list->depth) * 10, 0.01);
    EXPECT_NE(svg.find("stroke-width=\"1.2\""), std::string::npos);
    EXPECT_NE(svg.find("<path fill=\"#000000\" d=\"M"), std::string::npos);
    EXPECT_EQ(svg.find("<text"), std::string::npos); // glyphs are outlines
}

} // namespace
} // namespace scrivlet::texmath
