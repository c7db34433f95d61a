#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace scrivlet::texmath {

struct GlyphMetrics {
    float advance = 0;
    float height = 0; // above the baseline
    float depth = 0;  // below the baseline
    float italic = 0;
    float top_accent = 0; // attachment point from the left edge
};

// One piece of a stretched glyph, from the start (bottom or left) onwards.
struct GlyphPart {
    std::uint32_t glyph = 0;
    float start_connector = 0;
    float end_connector = 0;
    float full_advance = 0;
    bool extender = false;
};

// A glyph outline in em, y upwards, as move/line/cubic commands.
struct Outline {
    enum class Op : std::uint8_t { Move, Line, Quad, Cubic, Close };
    std::vector<Op> ops;
    std::vector<float> coords; // 2 per point: Move/Line 1 point, Quad 2, Cubic 3
};

enum class StretchAxis { Vertical, Horizontal };

// The OpenType MATH font every formula is set in. All lengths in em.
// Thread-safe: metrics are read-only, outlines are cached under a lock.
class MathFont {
public:
    // The process-wide font, loaded on first use.
    static tl::expected<const MathFont*, std::string> instance();

    ~MathFont();
    MathFont(const MathFont&) = delete;
    MathFont& operator=(const MathFont&) = delete;

    std::optional<std::uint32_t> glyph_for(char32_t codepoint) const;
    GlyphMetrics metrics(std::uint32_t glyph) const;
    float constant(int hb_constant) const;
    float min_connector_overlap(StretchAxis axis) const;

    // Size variants in increasing size, each with its advance along the axis.
    std::vector<std::pair<std::uint32_t, float>> variants(std::uint32_t glyph, StretchAxis axis) const;
    std::vector<GlyphPart> assembly(std::uint32_t glyph, StretchAxis axis) const;

    std::shared_ptr<const Outline> outline(std::uint32_t glyph) const;

private:
    MathFont(hb_blob_t* blob, hb_face_t* face, hb_font_t* font);

    float em(int font_units) const { return static_cast<float>(font_units) / upem_; }

    hb_blob_t* blob_;
    hb_face_t* face_;
    hb_font_t* font_;
    float upem_;
    mutable std::shared_mutex outline_mutex_;
    mutable std::unordered_map<std::uint32_t, std::shared_ptr<const Outline>> outlines_;
};

} // namespace scrivlet::texmath
