/*
 * Hashes cache keys and hands out locked access to the two render maps. A SeededHash draws a
 * random key when constructed, then mixes the source text with a tail byte holding the small
 * flags. Callers reach the maps through lock(), whose Guard holds the mutex for as long as it
 * lives. A Guard destroyed during exception unwinding sets poisoned_, after which lock() returns
 * nothing.
 */
#include "src/preview/render_cache.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "src/platform/secure_random.h"

namespace scrivlet::preview {

std::uint32_t math_size_key(float font_size)
{
    const float scaled = font_size * 100.0F;
    if (std::isnan(scaled) || scaled <= 0.0F)
        return 0;
    const float rounded = std::round(scaled);
    // As a float this constant is 2^32, so any smaller value fits the cast below. A size of 13.5
    // gives 1350.
    if (rounded >= 4294967295.0F)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

namespace {

// SipHash-1-3 rounds over 64-bit lanes.
struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round()
    {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void absorb(std::uint64_t word)
    {
        v3 ^= word;
        round();
        v0 ^= word;
    }
};

std::uint64_t load_le64(const unsigned char* bytes)
{
    // Assembled from the highest byte down, so the result does not depend on the machine's byte
    // order.
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | bytes[i];
    return word;
}

} // namespace

SeededHash::SeededHash()
{
    std::array<std::byte, 16> key{};
    platform::fill_secure_random(key);
    std::memcpy(&k0_, key.data(), 8);
    std::memcpy(&k1_, key.data() + 8, 8);
}

std::uint64_t SeededHash::hash(const std::string& text, std::uint8_t tail) const
{
    SipState s{k0_ ^ 0x736f6d6570736575ULL, k1_ ^ 0x646f72616e646f6dULL, k0_ ^ 0x6c7967656e657261ULL,
        k1_ ^ 0x7465646279746573ULL};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t full = text.size() / 8 * 8;
    for (std::size_t i = 0; i < full; i += 8)
        s.absorb(load_le64(bytes + i));

    // The last block carries the remaining bytes, the caller's tail byte and
    // the length, so ("a", 1) and ("a\1", 0) differ.
    std::array<unsigned char, 8> last{};
    const std::size_t rest = text.size() - full;
    std::memcpy(last.data(), bytes + full, rest);
    // rest is 0 to 7, so the tail has a slot. At 7 it shares the top byte with the length, which
    // is therefore XORed in, not stored over it.
    last[rest] = tail;
    std::uint64_t word = load_le64(last.data());
    word ^= static_cast<std::uint64_t>(text.size() & 0xff) << 56;
    s.absorb(word);

    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::size_t SeededHash::operator()(const MathCacheKey& key) const
{
    const std::uint64_t h = hash(key.source, key.display ? 1 : 0);
    return static_cast<std::size_t>(h ^ (static_cast<std::uint64_t>(key.size_key) * 0x9e3779b97f4a7c15ULL));
}

std::size_t SeededHash::operator()(const MermaidCacheKey& key) const
{
    // Scale 2 with dark set gives 5. The cast drops the scale's top bit, which can only cause a
    // collision, since key equality still compares the full scale.
    return static_cast<std::size_t>(hash(key.source, static_cast<std::uint8_t>(key.scale << 1 | (key.dark ? 1 : 0))));
}

PreviewRenderCache::Guard::Guard(PreviewRenderCache& cache, std::unique_lock<std::mutex> lock)
    : cache_(&cache),
      lock_(std::move(lock)),
      exceptions_on_entry_(std::uncaught_exceptions())
{
}

PreviewRenderCache::Guard::Guard(Guard&& other) noexcept
    : cache_(std::exchange(other.cache_, nullptr)),
      lock_(std::move(other.lock_)),
      exceptions_on_entry_(other.exceptions_on_entry_)
{
}

// This body runs before lock_ is destroyed, so poisoned_ is written with the mutex still held. A
// moved-from guard has a null cache_ and does nothing.
PreviewRenderCache::Guard::~Guard()
{
    // Leaving through an exception may have left the maps half-updated.
    if (cache_ && std::uncaught_exceptions() > exceptions_on_entry_)
        cache_->poisoned_ = true;
}

std::shared_ptr<PreviewRenderCache> PreviewRenderCache::create()
{
    // std::make_shared cannot reach the private constructor.
    return std::shared_ptr<PreviewRenderCache>(new PreviewRenderCache());
}

std::optional<PreviewRenderCache::Guard> PreviewRenderCache::lock()
{
    std::unique_lock<std::mutex> held(mutex_);
    if (poisoned_)
        return std::nullopt;
    return Guard(*this, std::move(held));
}

} // namespace scrivlet::preview
