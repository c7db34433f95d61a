#include "src/io/large_file/line_breaks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scrivlet::large_file {
namespace {

constexpr std::size_t block_size = 64;

bool is_break_at(BreakUnit unit, std::uint64_t offset)
{
    switch (unit) {
    case BreakUnit::Byte:
        return true;
    case BreakUnit::Utf16Le:
        return offset % 2 == 0;
    case BreakUnit::Utf16Be:
        return offset % 2 == 1;
    }
    return true;
}

// Bit i is set when offset `block_offset` + i may hold a break.
std::uint64_t parity_mask(BreakUnit unit, std::uint64_t block_offset)
{
    if (unit == BreakUnit::Byte)
        return ~0ULL;
    constexpr std::uint64_t even_bits = 0x5555555555555555ULL;
    return is_break_at(unit, block_offset) ? even_bits : ~even_bits;
}

// Bit i is set when p[i] is 0x0A, for 64 bytes.
inline std::uint64_t newline_mask(const char* p)
{
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    std::uint64_t mask = 0;
    for (int lane = 0; lane < 4; ++lane) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + lane * 16));
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline)));
        mask |= static_cast<std::uint64_t>(bits) << (lane * 16);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < block_size; ++i)
        mask |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    return mask;
#endif
}

inline std::uint64_t block_breaks(BreakUnit unit, const char* p, std::uint64_t offset)
{
    return newline_mask(p) & parity_mask(unit, offset);
}

inline bool is_break(BreakUnit unit, const char* p, std::size_t i, std::uint64_t base)
{
    return p[i] == '\n' && is_break_at(unit, base + i);
}

} // namespace

BreakUnit break_unit_of(EncodingTag tag)
{
    switch (tag) {
    case EncodingTag::Utf16Le:
        return BreakUnit::Utf16Le;
    case EncodingTag::Utf16Be:
        return BreakUnit::Utf16Be;
    case EncodingTag::Utf8:
    case EncodingTag::Utf8Bom:
    case EncodingTag::Other:
        break;
    }
    return BreakUnit::Byte;
}

__attribute__((target_clones("popcnt", "default")))
std::uint64_t count_breaks(BreakUnit unit, std::string_view bytes, std::uint64_t base)
{
    const char* p = bytes.data();
    const std::size_t size = bytes.size();
    std::uint64_t count = 0;
    std::size_t i = 0;
    for (; i + block_size <= size; i += block_size)
        count += static_cast<std::uint64_t>(__builtin_popcountll(block_breaks(unit, p + i, base + i)));
    for (; i < size; ++i)
        count += is_break(unit, p, i, base) ? 1 : 0;
    return count;
}

__attribute__((target_clones("popcnt", "default")))
std::optional<std::size_t> find_nth_break(BreakUnit unit, std::string_view bytes, std::uint64_t base,
                                          std::uint64_t& n)
{
    const char* p = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    for (; i + block_size <= size; i += block_size) {
        std::uint64_t mask = block_breaks(unit, p + i, base + i);
        const auto found = static_cast<std::uint64_t>(__builtin_popcountll(mask));
        if (found < n) {
            n -= found;
            continue;
        }
        for (; n > 1; --n)
            mask &= mask - 1;
        n = 0;
        return i + static_cast<std::size_t>(__builtin_ctzll(mask));
    }
    for (; i < size; ++i) {
        if (is_break(unit, p, i, base) && --n == 0)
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
        if (is_break_at(unit, base + position))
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
        if (is_break_at(unit, base + position))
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
    const std::size_t position = unit == BreakUnit::Utf16Le ? bytes.size() - 2 : bytes.size() - 1;
    return is_break(unit, bytes.data(), position, base);
}

} // namespace scrivlet::large_file
