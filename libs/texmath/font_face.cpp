/*
 * Opens a font file through HarfBuzz, picks one face from it and answers queries about its glyphs:
 * the glyph for a character, its metrics and its outline. The blob and face found by open() pass
 * to the FontFace, which releases them with its own font object. Outlines are collected by draw
 * callbacks, scaled to em, and cached behind a shared mutex for reuse.
 */
#include "libs/texmath/font_face.h"

#include <array>
#include <filesystem>
#include <mutex>

#include <hb-ot.h>
#include <hb.h>

namespace scrivlet::texmath {
namespace {

// Collects one glyph's outline; scale is 1/upem, so at 1000 units per em a coordinate of 500 is
// stored as 0.5.
struct OutlineBuilder {
    Outline outline;
    float scale;

    // Coordinates go into one flat list, so a reader must step by operation: 2 values for Move and
    // Line, 4 for Quad, 6 for Cubic, none for Close.
    void add(Outline::Op op, std::initializer_list<float> coords)
    {
        outline.ops.push_back(op);
        for (float c : coords)
            outline.coords.push_back(c * scale);
    }
};

OutlineBuilder& builder_of(void* data)
{
    return *static_cast<OutlineBuilder*>(data);
}

void move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*)
{
    builder_of(data).add(Outline::Op::Move, {x, y});
}

void line_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*)
{
    builder_of(data).add(Outline::Op::Line, {x, y});
}

void quadratic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*)
{
    builder_of(data).add(Outline::Op::Quad, {cx, cy, x, y});
}

void cubic_to(
    hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x, float y, void*)
{
    builder_of(data).add(Outline::Op::Cubic, {c1x, c1y, c2x, c2y, x, y});
}

void close_path(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*)
{
    builder_of(data).add(Outline::Op::Close, {});
}

// Built on first use and shared by all later calls; it is made immutable because nothing may
// change the callbacks after that.
hb_draw_funcs_t* draw_funcs()
{
    static hb_draw_funcs_t* funcs = [] {
        hb_draw_funcs_t* f = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func(f, move_to, nullptr, nullptr);
        hb_draw_funcs_set_line_to_func(f, line_to, nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func(f, quadratic_to, nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func(f, cubic_to, nullptr, nullptr);
        hb_draw_funcs_set_close_path_func(f, close_path, nullptr, nullptr);
        hb_draw_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

bool family_contains(hb_face_t* face, const std::string& part)
{
    // The name is cut to fit the buffer with its terminator, so the part is sought in the first
    // 127 bytes, case-sensitively.
    std::array<char, 128> name{};
    unsigned size = name.size();
    hb_ot_name_get_utf8(face, HB_OT_NAME_ID_FONT_FAMILY, hb_language_from_string("en", -1), &size, name.data());
    return std::string_view(name.data()).find(part) != std::string_view::npos;
}

} // namespace

FontFace::FontFace(hb_blob_t* blob, hb_face_t* face)
    : blob_(blob),
      face_(face),
      font_(hb_font_create(face)),
      upem_(static_cast<float>(hb_face_get_upem(face)))
{
    hb_font_make_immutable(font_);
}

FontFace::~FontFace()
{
    hb_font_destroy(font_);
    hb_face_destroy(face_);
    hb_blob_destroy(blob_);
}

std::unique_ptr<FontFace> FontFace::open(const std::string& path, const std::string& family_part)
{
    std::error_code ec;
    // The error_code overload makes a failed file check return null instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec))
        return nullptr;
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!blob)
        return nullptr;
    const unsigned faces = hb_face_count(blob);
    for (unsigned i = 0; i < faces; ++i) {
        hb_face_t* face = hb_face_create(blob, i);
        // The first matching face wins, and an empty family_part accepts face 0. Ownership moves
        // to the FontFace here, so neither handle is destroyed on this path.
        if (family_part.empty() || family_contains(face, family_part))
            return std::unique_ptr<FontFace>(new FontFace(blob, face));
        hb_face_destroy(face);
    }
    hb_blob_destroy(blob);
    return nullptr;
}

std::optional<std::uint32_t> FontFace::glyph_for(char32_t codepoint) const
{
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(font_, codepoint, &glyph))
        return std::nullopt;
    return glyph;
}

GlyphMetrics FontFace::metrics(std::uint32_t glyph) const
{
    GlyphMetrics m;
    m.advance = em(hb_font_get_glyph_h_advance(font_, glyph));
    hb_glyph_extents_t extents{};
    if (hb_font_get_glyph_extents(font_, glyph, &extents)) {
        m.height = em(extents.y_bearing);
        // HarfBuzz extents run downwards, so height is normally negative: a bearing of 700 and
        // height of -200 - 700 = -900 give a depth of 200.
        m.depth = em(-(extents.y_bearing + extents.height));
    }
    return m;
}

std::shared_ptr<const Outline> FontFace::outline(std::uint32_t glyph) const
{
    {
        std::shared_lock lock(outline_mutex_);
        if (auto it = outlines_.find(glyph); it != outlines_.end())
            return it->second;
    }
    // Built without the lock, so two threads may trace the same glyph; try_emplace keeps the first
    // result and both return that one.
    OutlineBuilder builder{{}, 1.0F / upem_};
    hb_font_get_glyph_shape(font_, glyph, draw_funcs(), &builder);
    auto shared = std::make_shared<const Outline>(std::move(builder.outline));
    std::unique_lock lock(outline_mutex_);
    return outlines_.try_emplace(glyph, std::move(shared)).first->second;
}

} // namespace scrivlet::texmath
