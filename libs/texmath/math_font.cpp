/*
 * Loads an OpenType font with a MATH table through HarfBuzz and answers glyph and layout queries
 * from it. The first candidate that opens and carries MATH data serves the whole process; a
 * separate text face is looked up when first asked for. The query methods hand HarfBuzz the
 * wrapped font and pass the lengths it returns through em(). Both lookups live in function-local
 * statics, which C++ initialises once even when several threads arrive together.
 */
#include "libs/texmath/math_font.h"

#include <array>
#include <mutex>

#include <hb-ot.h>
#include <hb.h>

namespace scrivlet::texmath {
namespace {

std::vector<std::string> math_font_candidates()
{
    // Order is priority, since instance() takes the first usable path: one set at build time comes
    // before the system locations.
    std::vector<std::string> paths;
#ifdef SCRIVLET_MATH_FONT_PATH
    paths.emplace_back(SCRIVLET_MATH_FONT_PATH);
#endif
    paths.emplace_back("/usr/share/texmf/fonts/opentype/public/lm-math/latinmodern-math.otf");
    paths.emplace_back("/usr/share/fonts/opentype/lmodern/latinmodern-math.otf");
    paths.emplace_back("/usr/share/fonts/opentype/public/lm-math/latinmodern-math.otf");
    return paths;
}

// Serif first, to sit well beside the math font's roman.
constexpr std::array text_font_candidates = {
    "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
};

hb_direction_t direction_of(StretchAxis axis)
{
    return axis == StretchAxis::Vertical ? HB_DIRECTION_BTT : HB_DIRECTION_LTR;
}

} // namespace

tl::expected<const MathFont*, std::string> MathFont::instance()
{
    // The outcome is kept for the life of the process, failure included, so a font installed later
    // is not picked up until a restart.
    static const auto loaded = []() -> tl::expected<std::unique_ptr<MathFont>, std::string> {
        for (const std::string& path : math_font_candidates()) {
            auto face = FontFace::open(path);
            // Opening is not enough: a face without a MATH table is passed over and the search
            // goes on.
            if (face && hb_ot_math_has_data(face->face()))
                return std::unique_ptr<MathFont>(new MathFont(std::move(face)));
        }
        return tl::make_unexpected(std::string("Math font not found (install fonts-lmodern)"));
    }();
    if (!loaded)
        return tl::make_unexpected(loaded.error());
    return loaded->get();
}

const FontFace* MathFont::text_face() const
{
    static const std::unique_ptr<FontFace> text = [] {
        for (const char* path : text_font_candidates)
            if (auto face = FontFace::open(path, " SC"))
                return face;
        // The null result is cached too, so the paths are not tried again.
        return std::unique_ptr<FontFace>();
    }();
    return text.get();
}

GlyphMetrics MathFont::metrics(std::uint32_t glyph) const
{
    GlyphMetrics m = math_->metrics(glyph);
    m.italic = math_->em(hb_ot_math_get_glyph_italics_correction(math_->font(), glyph));
    m.top_accent = math_->em(hb_ot_math_get_glyph_top_accent_attachment(math_->font(), glyph));
    return m;
}

float MathFont::constant(int hb_constant) const
{
    const auto c = static_cast<hb_ot_math_constant_t>(hb_constant);
    const hb_position_t value = hb_ot_math_get_constant(math_->font(), c);
    // Percentages are plain numbers, not lengths, so they skip em(): 70 comes back as 0.7.
    if (c == HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN || c == HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN
        || c == HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT)
        return static_cast<float>(value) / 100.0F;
    return math_->em(value);
}

float MathFont::min_connector_overlap(StretchAxis axis) const
{
    return math_->em(hb_ot_math_get_min_connector_overlap(math_->font(), direction_of(axis)));
}

std::vector<std::pair<std::uint32_t, float>> MathFont::variants(std::uint32_t glyph, StretchAxis axis) const
{
    std::array<hb_ot_math_glyph_variant_t, 32> buffer{};
    // Goes in as the buffer's capacity and comes back as the number written, so the loop below
    // reads just the filled entries, and at most 32 variants are returned.
    unsigned count = buffer.size();
    hb_ot_math_get_glyph_variants(math_->font(), glyph, direction_of(axis), 0, &count, buffer.data());
    std::vector<std::pair<std::uint32_t, float>> result;
    result.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        result.emplace_back(buffer[i].glyph, math_->em(buffer[i].advance));
    return result;
}

std::vector<GlyphPart> MathFont::assembly(std::uint32_t glyph, StretchAxis axis) const
{
    std::array<hb_ot_math_glyph_part_t, 16> buffer{};
    unsigned count = buffer.size();
    hb_position_t italic = 0;
    hb_ot_math_get_glyph_assembly(math_->font(), glyph, direction_of(axis), 0, &count, buffer.data(), &italic);
    std::vector<GlyphPart> parts;
    parts.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const auto& p = buffer[i];
        parts.push_back({p.glyph, math_->em(p.start_connector_length), math_->em(p.end_connector_length),
            math_->em(p.full_advance), (p.flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0});
    }
    return parts;
}

} // namespace scrivlet::texmath
