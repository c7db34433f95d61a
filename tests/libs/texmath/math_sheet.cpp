// Renders a list of formulas (one per line, "#" lines skipped) into one PNG
// sheet for side-by-side comparison with typeset TeX.
//   math_sheet formulas.txt sheet.png [font_size]
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "libs/texmath/texmath.h"
#include "tests/libs/texmath/formula_file.h"

namespace {

// One formula ready to be placed. The sizes are already multiplied by the font size, in the same
// units as the sheet.
struct Rendered {
    std::string svg;
    double width = 0;
    double height = 0;
};

Rendered render(const std::string& source, float font_size)
{
    auto list = scrivlet::texmath::typeset(source, true);
    if (!list) { // shown as a red mark on the sheet, explained on stderr
        std::cerr << source << "\n  error: " << list.error() << "\n";
        // The replacement is dereferenced below without another check, so this text has to
        // typeset. It keeps a row for the failed formula, and the sheet stays in step with the
        // input list.
        list = scrivlet::texmath::typeset("\\text{parse error}", true, scrivlet::texmath::Rgba{200, 0, 0, 255});
    }
    scrivlet::texmath::SvgOptions options;
    options.font_size = font_size;
    return {scrivlet::texmath::write_svg(*list, options), list->width * font_size,
        (list->height + list->depth) * font_size};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: math_sheet formulas.txt sheet.png [font_size]\n";
        return 2;
    }
    const float font_size = argc > 3 ? std::stof(argv[3]) : 24.0F;
    std::vector<Rendered> rows;
    for (const std::string& formula : scrivlet::texmath::read_formula_file(argv[1]))
        rows.push_back(render(formula, font_size));
    if (rows.empty()) {
        std::cerr << "no formulas in " << argv[1] << "\n";
        return 1;
    }
    const double gap = font_size * 0.6;
    double width = 0;
    // Starts with the top gap, and each row then adds its height and a gap below. At font size 24
    // the gap is 14.4, so rows of 30 and 40 give 14.4 + 44.4 + 54.4 = 113.2.
    double height = gap;
    for (const Rendered& r : rows) {
        width = std::max(width, r.width);
        height += r.height + gap;
    }
    width += 2 * gap;
    std::string sheet = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\""
        + std::to_string(height) + "\"><rect width=\"100%\" height=\"100%\" fill=\"white\"/>";
    double y = gap;
    for (const Rendered& r : rows) {
        std::string svg = r.svg;
        // Offset 4 is just past "<svg", so the position becomes the first attributes of the nested
        // element. This relies on write_svg starting its output with that tag.
        svg.insert(4, " x=\"" + std::to_string(gap) + "\" y=\"" + std::to_string(y) + "\"");
        sheet += svg;
        y += r.height + gap;
    }
    sheet += "</svg>";

    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(sheet.data()), sheet.size(), &error);
    if (!handle) {
        std::cerr << "SVG rejected: " << (error ? error->message : "?") << "\n";
        return 1;
    }
    // The casts cut off the fraction; the extra pixel keeps the right and bottom edges on the
    // surface.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width) + 1, static_cast<int>(height) + 1);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, width, height};
    const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(surface, argv[2]);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    // Both outcomes are tested after the cleanup, so the failure path releases the same objects as
    // success.
    if (!ok || status != CAIRO_STATUS_SUCCESS) {
        std::cerr << "rendering failed\n";
        return 1;
    }
    return 0;
}
