#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "libs/texmath/font_face.h"

namespace scrivlet::texmath {

// One piece of a stretched glyph, from the start (bottom or left) onwards.
struct GlyphPart {
    std::uint32_t glyph = 0;
    float start_connector = 0;
    float end_connector = 0;
    float full_advance = 0;
    bool extender = false;
};

enum class StretchAxis { Vertical, Horizontal };

// Which face a glyph comes from: the math font, or the text font that covers
// what it lacks (CJK in \text).
enum class FaceId : std::uint8_t { Math = 0, Text = 1 };

// The OpenType MATH font every formula is set in, with a CJK text face for
// characters it lacks. All lengths in em. Thread-safe.
class MathFont {
public:
    // The process-wide font, loaded on first use.
    static tl::expected<const MathFont*, std::string> instance();

    std::optional<std::uint32_t> glyph_for(char32_t codepoint) const { return math_->glyph_for(codepoint); }
    GlyphMetrics metrics(std::uint32_t glyph) const;
    float constant(int hb_constant) const;
    float min_connector_overlap(StretchAxis axis) const;

    // Size variants in increasing size, each with its advance along the axis.
    std::vector<std::pair<std::uint32_t, float>> variants(std::uint32_t glyph, StretchAxis axis) const;
    std::vector<GlyphPart> assembly(std::uint32_t glyph, StretchAxis axis) const;

    // The text face, loaded on first use; null when none is installed.
    const FontFace* text_face() const;
    const FontFace* face(FaceId id) const { return id == FaceId::Math ? math_.get() : text_face(); }

private:
    explicit MathFont(std::unique_ptr<FontFace> math) : math_(std::move(math)) {}

    std::unique_ptr<FontFace> math_;
};

} // namespace scrivlet::texmath
