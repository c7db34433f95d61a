#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include <tl/expected.hpp>

namespace scrivlet::preview {

// Key of the math map: the formula exactly as given, the font size in
// hundredths of a pixel and the display flag.
struct MathCacheKey {
    std::string source;
    std::uint32_t size_key = 0;
    bool display = false;

    bool operator==(const MathCacheKey&) const = default;
};

// Font size × 100 (single precision), rounded half away from zero and
// saturated into the unsigned 32-bit range; negative sizes and NaN give 0.
std::uint32_t math_size_key(float font_size);

// A rendered formula. The SVG text is immutable and shared by every copy.
struct MathSvg {
    std::shared_ptr<const std::string> svg;
    float width = 1.0F;
    float height = 1.0F;
    float baseline = 0.0F; // from the top edge down to the baseline
};

// A math map value: the rendered formula or the failure text.
using MathRenderResult = tl::expected<MathSvg, std::string>;

struct MermaidCacheKey {
    std::string source; // without trailing carriage returns and line feeds
    bool dark = false;
    // Device pixels per diagram pixel of the picture: a screen at twice the
    // density draws from a picture of twice the pixels.
    std::uint8_t scale = 1;

    bool operator==(const MermaidCacheKey&) const = default;
};

struct MermaidPng {
    std::filesystem::path path;
    float width = 0.0F;
    float height = 0.0F;
};

struct MermaidPending {};
struct MermaidFailed {
    std::string error;
};

// Pending → Ready (a MermaidPng) or Failed; a missing key was never scheduled.
using MermaidRenderState = std::variant<MermaidPending, MermaidPng, MermaidFailed>;

// A keyed string hash with a random key per map, so documents cannot choose
// colliding formulas or diagrams.
class SeededHash {
public:
    SeededHash();
    std::size_t operator()(const MathCacheKey& key) const;
    std::size_t operator()(const MermaidCacheKey& key) const;

private:
    std::uint64_t hash(const std::string& text, std::uint8_t tail) const;
    std::uint64_t k0_ = 0;
    std::uint64_t k1_ = 0;
};

// The render memo shared by every document of a window (or owned by one
// export): one lock over the math map and the Mermaid map. Entries are never
// removed. Like a poisoned lock, the cache refuses further use once a holder
// left its guard through an exception.
class PreviewRenderCache {
public:
    using MathMap = std::unordered_map<MathCacheKey, MathRenderResult, SeededHash>;
    using MermaidMap = std::unordered_map<MermaidCacheKey, MermaidRenderState, SeededHash>;

    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard();

        MathMap& math() { return cache_->math_; }
        MermaidMap& mermaid() { return cache_->mermaid_; }

    private:
        friend class PreviewRenderCache;
        Guard(PreviewRenderCache& cache, std::unique_lock<std::mutex> lock);

        PreviewRenderCache* cache_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_on_entry_;
    };

    static std::shared_ptr<PreviewRenderCache> create();

    // Takes the lock; empty (with the lock released again) when poisoned.
    std::optional<Guard> lock();

    PreviewRenderCache(const PreviewRenderCache&) = delete;
    PreviewRenderCache& operator=(const PreviewRenderCache&) = delete;

private:
    PreviewRenderCache() = default;

    std::mutex mutex_;
    bool poisoned_ = false;
    MathMap math_;
    MermaidMap mermaid_;
};

using RenderCacheHandle = std::shared_ptr<PreviewRenderCache>;

} // namespace scrivlet::preview
