/*
 * Reduces a plain case-insensitive pattern to literal bytes, and looks in a buffer for places
 * where such bytes could start. A pattern not shown to be a plain literal gives nothing, and a
 * literal that is returned is never empty, which the search relies on when it reads literal[0].
 * The search tests two bytes at most, so with a longer literal the remaining bytes still need
 * comparing.
 */
#include "engine/bulk_search/folded_literal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scrivlet::engine {

namespace {

// Accepted after a backslash and refused without one: \. adds a dot, while a bare . or an escape
// such as \d rejects the whole pattern.
constexpr std::string_view escapable = "#$&()*+-.?[\\]^{|}~";

bool has_partner_outside_ascii(char c)
{
    const char lower = char(c | 0x20);
    return lower == 'k' || lower == 's';
}

std::uint8_t fold_mask(std::uint8_t wanted)
{
    // '[' (0x5B) becomes 0x7B here, past 'z', so its mask is 0 and it is not confused with '{'.
    const std::uint8_t lower = wanted | 0x20;
    return lower >= 'a' && lower <= 'z' ? 0x20 : 0;
}

} // namespace

std::optional<std::string> folded_ascii_literal(std::string_view pattern)
{
    constexpr std::string_view flag = "(?i)";
    if (!pattern.starts_with(flag) || pattern.size() == flag.size())
        return std::nullopt;
    std::string literal;
    for (std::size_t i = flag.size(); i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\\') {
            if (++i == pattern.size() || escapable.find(pattern[i]) == std::string_view::npos)
                return std::nullopt;
            c = pattern[i];
        } else if (escapable.find(c) != std::string_view::npos) {
            return std::nullopt;
        }
        if (static_cast<unsigned char>(c) >= 0x80 || has_partner_outside_ascii(c))
            return std::nullopt;
        literal.push_back(c);
    }
    return literal;
}

const std::uint8_t* find_folded_start(const std::uint8_t* from, const std::uint8_t* end, std::string_view literal)
{
    const auto first = static_cast<std::uint8_t>(literal[0]);
    const bool pair = literal.size() > 1;
    const auto second = pair ? static_cast<std::uint8_t>(literal[1]) : std::uint8_t(0);
    const std::uint8_t* p = from;
#if defined(__SSE2__)
    // A letter of the literal is compared with the bit that tells ASCII
    // cases apart set on both sides, which no other byte then meets.
    const __m128i first_mask = _mm_set1_epi8(char(fold_mask(first)));
    const __m128i first_wanted = _mm_set1_epi8(char(first | fold_mask(first)));
    const __m128i second_mask = _mm_set1_epi8(char(fold_mask(second)));
    const __m128i second_wanted = _mm_set1_epi8(char(second | fold_mask(second)));
    for (; end - p >= 16; p += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_cmpeq_epi8(_mm_or_si128(here, first_mask), first_wanted);
        if (pair) {
            // With p at end - 16 this load takes in the byte at end, where the second byte of the
            // last start lies.
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            hit = _mm_and_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(next, second_mask), second_wanted));
        }
        // Bit i stands for p + i, so the lowest set bit is the earliest start.
        if (const int bits = _mm_movemask_epi8(hit); bits != 0)
            return p + __builtin_ctz(unsigned(bits));
    }
#endif
    for (; p < end; ++p) {
        if (folded_equal(p[0], first) && (!pair || folded_equal(p[1], second)))
            return p;
    }
    return end;
}

} // namespace scrivlet::engine
