#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace scrivlet::texmath {

struct GlyphMetrics {
    float advance = 0;
    float height = 0; // above the baseline
    float depth = 0; // below the baseline
    float italic = 0;
    float top_accent = 0; // attachment point from the left edge
};

// A glyph outline in em, y upwards.
struct Outline {
    enum class Op : std::uint8_t { Move, Line, Quad, Cubic, Close };
    std::vector<Op> ops;
    std::vector<float> coords; // 2 per point: Move/Line 1 point, Quad 2, Cubic 3
};

// One face of a font file, read through HarfBuzz. Lengths in em.
// Thread-safe: metrics are read-only, outlines are cached under a lock.
class FontFace {
public:
    // The face at `index` of the file, or the first face whose family name
    // contains `family_part` when that is not empty.
    static std::unique_ptr<FontFace> open(const std::string& path, const std::string& family_part = {});

    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    std::optional<std::uint32_t> glyph_for(char32_t codepoint) const;
    GlyphMetrics metrics(std::uint32_t glyph) const; // italic and accent stay 0
    std::shared_ptr<const Outline> outline(std::uint32_t glyph) const;

    hb_face_t* face() const { return face_; }
    hb_font_t* font() const { return font_; }
    float em(int font_units) const { return static_cast<float>(font_units) / upem_; }

private:
    FontFace(hb_blob_t* blob, hb_face_t* face);

    hb_blob_t* blob_;
    hb_face_t* face_;
    hb_font_t* font_;
    float upem_;
    mutable std::shared_mutex outline_mutex_;
    mutable std::unordered_map<std::uint32_t, std::shared_ptr<const Outline>> outlines_;
};

} // namespace scrivlet::texmath
