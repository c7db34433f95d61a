#include "libs/texmath/math_font.h"

#include <array>
#include <filesystem>
#include <mutex>

#include <hb-ot.h>
#include <hb.h>

namespace scrivlet::texmath {
namespace {

std::vector<std::string> font_candidates()
{
    std::vector<std::string> paths;
#ifdef SCRIVLET_MATH_FONT_PATH
    paths.emplace_back(SCRIVLET_MATH_FONT_PATH);
#endif
    paths.emplace_back("/usr/share/texmf/fonts/opentype/public/lm-math/latinmodern-math.otf");
    paths.emplace_back("/usr/share/fonts/opentype/lmodern/latinmodern-math.otf");
    paths.emplace_back("/usr/share/fonts/opentype/public/lm-math/latinmodern-math.otf");
    return paths;
}

hb_direction_t direction_of(StretchAxis axis)
{
    return axis == StretchAxis::Vertical ? HB_DIRECTION_BTT : HB_DIRECTION_LTR;
}

struct OutlineBuilder {
    Outline outline;
    float scale;

    void point(float x, float y)
    {
        outline.coords.push_back(x * scale);
        outline.coords.push_back(y * scale);
    }
};

OutlineBuilder& builder_of(void* data) { return *static_cast<OutlineBuilder*>(data); }

void move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*)
{
    builder_of(data).outline.ops.push_back(Outline::Op::Move);
    builder_of(data).point(x, y);
}

void line_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*)
{
    builder_of(data).outline.ops.push_back(Outline::Op::Line);
    builder_of(data).point(x, y);
}

void quadratic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y,
                  void*)
{
    builder_of(data).outline.ops.push_back(Outline::Op::Quad);
    builder_of(data).point(cx, cy);
    builder_of(data).point(x, y);
}

void cubic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y,
              float x, float y, void*)
{
    builder_of(data).outline.ops.push_back(Outline::Op::Cubic);
    builder_of(data).point(c1x, c1y);
    builder_of(data).point(c2x, c2y);
    builder_of(data).point(x, y);
}

void close_path(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*)
{
    builder_of(data).outline.ops.push_back(Outline::Op::Close);
}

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


} // namespace

MathFont::MathFont(hb_blob_t* blob, hb_face_t* face, hb_font_t* font)
    : blob_(blob), face_(face), font_(font), upem_(static_cast<float>(hb_face_get_upem(face)))
{
}

MathFont::~MathFont()
{
    hb_font_destroy(font_);
    hb_face_destroy(face_);
    hb_blob_destroy(blob_);
}

tl::expected<const MathFont*, std::string> MathFont::instance()
{
    static const auto loaded = []() -> tl::expected<std::unique_ptr<MathFont>, std::string> {
        for (const std::string& path : font_candidates()) {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(path, ec))
                continue;
            hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
            if (!blob)
                continue;
            hb_face_t* face = hb_face_create(blob, 0);
            if (!hb_ot_math_has_data(face)) {
                hb_face_destroy(face);
                hb_blob_destroy(blob);
                continue;
            }
            hb_font_t* font = hb_font_create(face);
            hb_font_make_immutable(font);
            return std::unique_ptr<MathFont>(new MathFont(blob, face, font));
        }
        return tl::make_unexpected(std::string("Math font not found (install fonts-lmodern)"));
    }();
    if (!loaded)
        return tl::make_unexpected(loaded.error());
    return loaded->get();
}

std::optional<std::uint32_t> MathFont::glyph_for(char32_t codepoint) const
{
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(font_, codepoint, &glyph))
        return std::nullopt;
    return glyph;
}

GlyphMetrics MathFont::metrics(std::uint32_t glyph) const
{
    GlyphMetrics m;
    m.advance = em(hb_font_get_glyph_h_advance(font_, glyph));
    hb_glyph_extents_t extents{};
    if (hb_font_get_glyph_extents(font_, glyph, &extents)) {
        m.height = em(extents.y_bearing);
        m.depth = em(-(extents.y_bearing + extents.height));
    }
    m.italic = em(hb_ot_math_get_glyph_italics_correction(font_, glyph));
    m.top_accent = em(hb_ot_math_get_glyph_top_accent_attachment(font_, glyph));
    return m;
}

float MathFont::constant(int hb_constant) const
{
    const auto c = static_cast<hb_ot_math_constant_t>(hb_constant);
    const hb_position_t value = hb_ot_math_get_constant(font_, c);
    if (c == HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN ||
        c == HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN ||
        c == HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT)
        return static_cast<float>(value) / 100.0F;
    return em(value);
}

float MathFont::min_connector_overlap(StretchAxis axis) const
{
    return em(hb_ot_math_get_min_connector_overlap(font_, direction_of(axis)));
}

std::vector<std::pair<std::uint32_t, float>> MathFont::variants(std::uint32_t glyph, StretchAxis axis) const
{
    std::array<hb_ot_math_glyph_variant_t, 32> buffer{};
    unsigned count = buffer.size();
    hb_ot_math_get_glyph_variants(font_, glyph, direction_of(axis), 0, &count, buffer.data());
    std::vector<std::pair<std::uint32_t, float>> result;
    result.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        result.emplace_back(buffer[i].glyph, em(buffer[i].advance));
    return result;
}

std::vector<GlyphPart> MathFont::assembly(std::uint32_t glyph, StretchAxis axis) const
{
    std::array<hb_ot_math_glyph_part_t, 16> buffer{};
    unsigned count = buffer.size();
    hb_position_t italic = 0;
    hb_ot_math_get_glyph_assembly(font_, glyph, direction_of(axis), 0, &count, buffer.data(), &italic);
    std::vector<GlyphPart> parts;
    parts.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const auto& p = buffer[i];
        parts.push_back({p.glyph, em(p.start_connector_length), em(p.end_connector_length),
                         em(p.full_advance), (p.flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0});
    }
    return parts;
}

std::shared_ptr<const Outline> MathFont::outline(std::uint32_t glyph) const
{
    {
        std::shared_lock lock(outline_mutex_);
        if (auto it = outlines_.find(glyph); it != outlines_.end())
            return it->second;
    }
    OutlineBuilder builder{{}, 1.0F / upem_};
    hb_font_get_glyph_shape(font_, glyph, draw_funcs(), &builder);
    auto shared = std::make_shared<const Outline>(std::move(builder.outline));
    std::unique_lock lock(outline_mutex_);
    return outlines_.try_emplace(glyph, std::move(shared)).first->second;
}

} // namespace scrivlet::texmath
