/*
 * Counts and locates line breaks in a piece of a file, for single-byte and UTF-16 text. Callers
 * pass the piece's file offset as `base`, because its parity tells where UTF-16 code units begin.
 * is_break decides for one byte and block_breaks gives the same answer for 64 bytes as a bit mask;
 * counting runs over an odd leading byte, then whole blocks, then the tail. The searches for the
 * next or last break jump between 0x0A bytes and let is_break confirm them. A position answered is
 * that of the 0x0A byte.
 */
#include "src/io/large_file/line_breaks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scrivlet::large_file {
namespace {

constexpr std::size_t block_size = 64;
constexpr std::uint64_t even_bits = 0x5555555555555555ULL;

// Little endian stores a line feed as 0A 00 with 0A at an even file offset, big endian as 00 0A
// with 0A at an odd one. The zero byte must lie in the same piece, so a code unit cut by the
// piece's border is not counted as a break.
bool is_break(BreakUnit unit, const char* p, std::size_t size, std::size_t i, std::uint64_t base)
{
    if (p[i] != '\n')
        return false;
    const std::uint64_t offset = base + i;
    switch (unit) {
    case BreakUnit::Byte: return true;
    case BreakUnit::Utf16Le: return offset % 2 == 0 && i + 1 < size && p[i + 1] == '\0';
    case BreakUnit::Utf16Be: return offset % 2 == 1 && i >= 1 && p[i - 1] == '\0';
    }
    return false;
}

struct BlockMasks {
    std::uint64_t newline = 0;
    std::uint64_t zero = 0;
};

// Bit i of each mask tells whether p[i] is 0x0A or 0x00, for 64 bytes.
inline BlockMasks block_masks(const char* p, bool want_zero)
{
    BlockMasks masks;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    // Each lane yields 16 bits that move to their place in the mask: byte 35 is bit 3 of lane 2,
    // and 2 * 16 + 3 = 35. Lane 3 shifts by 48, hence the cast to 64 bits first.
    for (int lane = 0; lane < 4; ++lane) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + lane * 16));
        const auto nl = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline)));
        masks.newline |= static_cast<std::uint64_t>(nl) << (lane * 16);
        if (want_zero) {
            const auto z = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
            masks.zero |= static_cast<std::uint64_t>(z) << (lane * 16);
        }
    }
#else
    for (std::size_t i = 0; i < block_size; ++i) {
        masks.newline |= static_cast<std::uint64_t>(p[i] == '\n') << i;
        masks.zero |= static_cast<std::uint64_t>(want_zero && p[i] == '\0') << i;
    }
#endif
    return masks;
}

// Breaks in a block of 64 bytes that starts at an even offset, so that every
// code unit lies wholly inside it.
inline std::uint64_t block_breaks(BreakUnit unit, const char* p)
{
    const BlockMasks masks = block_masks(p, unit != BreakUnit::Byte);
    switch (unit) {
    case BreakUnit::Byte: return masks.newline;
    // The shift brings the zero byte's bit onto its partner's. For 0A 00 at bytes 4 and 5, zero
    // bit 5 moves to 4 and meets newline bit 4, which is even and stays. Big endian mirrors this
    // with 00 0A: bit 4 moves up to 5.
    case BreakUnit::Utf16Le: return masks.newline & (masks.zero >> 1) & even_bits;
    case BreakUnit::Utf16Be: return masks.newline & (masks.zero << 1) & ~even_bits;
    }
    return 0;
}

// UTF-16 blocks must start on a code unit; a leading odd byte is looked at
// on its own.
std::size_t unaligned_head(BreakUnit unit, std::uint64_t base, std::size_t size)
{
    // A piece at offset 7 gives one byte to the head, so that its blocks start at offset 8.
    return (unit != BreakUnit::Byte && base % 2 != 0 && size > 0) ? 1 : 0;
}

} // namespace

BreakUnit break_unit_of(EncodingTag tag)
{
    switch (tag) {
    case EncodingTag::Utf16Le: return BreakUnit::Utf16Le;
    case EncodingTag::Utf16Be: return BreakUnit::Utf16Be;
    case EncodingTag::Utf8:
    case EncodingTag::Utf8Bom:
    case EncodingTag::Legacy: break;
    }
    return BreakUnit::Byte;
}

// Under ThreadSanitizer a clone's resolver runs before the sanitizer's
// runtime is ready and crashes the program at load; the plain version serves.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SCRIVLET_NO_CLONES
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(SCRIVLET_NO_CLONES)
#define POPCNT_CLONES
#else
// The compiler emits one version using the popcnt instruction and one without it, and the
// processor decides at load time which one runs.
#define POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#endif

POPCNT_CLONES
std::uint64_t count_breaks(BreakUnit unit, std::string_view bytes, std::uint64_t base)
{
    const char* p = bytes.data();
    const std::size_t size = bytes.size();
    std::uint64_t count = 0;
    std::size_t i = 0;
    for (; i < unaligned_head(unit, base, size); ++i)
        count += is_break(unit, p, size, i, base) ? 1 : 0;
    for (; i + block_size <= size; i += block_size)
        count += static_cast<std::uint64_t>(__builtin_popcountll(block_breaks(unit, p + i)));
    for (; i < size; ++i)
        count += is_break(unit, p, size, i, base) ? 1 : 0;
    return count;
}

// running[j] receives the breaks counted from the start of `bytes` through piece j, a running
// total and not a count per piece. Unless the span is empty, it needs an entry for each complete
// piece. The assertion makes every piece end at a block's end, so checking once per block is
// enough.
POPCNT_CLONES
ByteScan scan_bytes(std::string_view bytes, std::span<std::uint32_t> running)
{
    static_assert(break_piece_size % block_size == 0);
    const char* p = bytes.data();
    const std::size_t size = bytes.size();
    ByteScan scan;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    __m128i returns = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    for (; i + block_size <= size; i += block_size) {
        std::uint64_t breaks = 0;
        for (int lane = 0; lane < 4; ++lane) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + lane * 16));
            const auto nl = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline)));
            breaks |= static_cast<std::uint64_t>(nl) << (lane * 16);
            returns = _mm_or_si128(returns, _mm_cmpeq_epi8(v, carriage_return));
            high = _mm_or_si128(high, v);
        }
        scan.breaks += static_cast<std::uint64_t>(__builtin_popcountll(breaks));
        if ((i + block_size) % break_piece_size == 0 && !running.empty())
            running[(i + block_size) / break_piece_size - 1] = static_cast<std::uint32_t>(scan.breaks);
    }
    scan.carriage_return = _mm_movemask_epi8(returns) != 0;
    // The mask takes the top bit of each byte, which is set exactly for values from 0x80 up.
    scan.non_ascii = _mm_movemask_epi8(high) != 0;
#endif
    for (; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(p[i]);
        scan.breaks += byte == '\n' ? 1 : 0;
        scan.carriage_return = scan.carriage_return || byte == '\r';
        scan.non_ascii = scan.non_ascii || byte >= 0x80;
        if ((i + 1) % break_piece_size == 0 && !running.empty())
            running[(i + 1) / break_piece_size - 1] = static_cast<std::uint32_t>(scan.breaks);
    }
    return scan;
}

// `n` counts from 1 and is carried between calls: with n = 5 and 3 breaks in this piece, the
// answer is empty and n becomes 2, ready for the next piece. On success n is 0.
POPCNT_CLONES
std::optional<std::size_t> find_nth_break(BreakUnit unit, std::string_view bytes, std::uint64_t base, std::uint64_t& n)
{
    const char* p = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    for (; i < unaligned_head(unit, base, size); ++i) {
        if (is_break(unit, p, size, i, base) && --n == 0)
            return i;
    }
    for (; i + block_size <= size; i += block_size) {
        std::uint64_t mask = block_breaks(unit, p + i);
        const auto found = static_cast<std::uint64_t>(__builtin_popcountll(mask));
        if (found < n) {
            n -= found;
            continue;
        }
        // Each step clears the lowest set bit. With bits 0, 3 and 5 set and n = 3, bits 0 and 3 go
        // and the answer is 5.
        for (; n > 1; --n)
            mask &= mask - 1;
        n = 0;
        return i + static_cast<std::size_t>(__builtin_ctzll(mask));
    }
    for (; i < size; ++i) {
        if (is_break(unit, p, size, i, base) && --n == 0)
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> find_next_break(BreakUnit unit, std::string_view bytes, std::uint64_t base)
{
    const char* p = bytes.data();
    std::size_t from = 0;
    while (from < bytes.size()) {
        const void* hit = std::memchr(p + from, '\n', bytes.size() - from);
        if (hit == nullptr)
            return std::nullopt;
        const auto position = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
        if (is_break(unit, p, bytes.size(), position, base))
            return position;
        from = position + 1;
    }
    return std::nullopt;
}

std::optional<std::size_t> find_last_break(BreakUnit unit, std::string_view bytes, std::uint64_t base)
{
    const char* p = bytes.data();
    std::size_t end = bytes.size();
    while (end > 0) {
        const void* hit = ::memrchr(p, '\n', end);
        if (hit == nullptr)
            return std::nullopt;
        const auto position = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
        // Gets the full size and not `end`, so that the zero byte after a little-endian 0x0A is
        // still seen when the search has already moved back.
        if (is_break(unit, p, bytes.size(), position, base))
            return position;
        end = position;
    }
    return std::nullopt;
}

bool ends_with_break(BreakUnit unit, std::string_view bytes, std::uint64_t base)
{
    const std::size_t unit_size = unit == BreakUnit::Byte ? 1 : 2;
    if (bytes.size() < unit_size)
        return false;
    // In little endian the 0x0A is the last code unit's first byte, otherwise it is the very last
    // byte.
    const std::size_t position = unit == BreakUnit::Utf16Le ? bytes.size() - 2 : bytes.size() - 1;
    return is_break(unit, bytes.data(), bytes.size(), position, base);
}

} // namespace scrivlet::large_file
