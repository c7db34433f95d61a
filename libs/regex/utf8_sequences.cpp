/*
 * Cuts a code point range into pieces whose UTF-8 bytes vary independently of each other. The
 * recursive split divides the range until a piece qualifies, then pairs the encodings of its two
 * ends into one sequence. The lower part is split first at each cut, which keeps the output
 * ascending.
 */
#include "libs/regex/utf8_sequences.h"

#include <array>

namespace scrivlet::regex {
namespace {

int encode(char32_t c, std::array<std::uint8_t, 4>& out)
{
    if (c < 0x80) {
        out[0] = std::uint8_t(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = std::uint8_t(0xC0 | (c >> 6));
        out[1] = std::uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = std::uint8_t(0xE0 | (c >> 12));
        out[1] = std::uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[2] = std::uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = std::uint8_t(0xF0 | (c >> 18));
    out[1] = std::uint8_t(0x80 | ((c >> 12) & 0x3F));
    out[2] = std::uint8_t(0x80 | ((c >> 6) & 0x3F));
    out[3] = std::uint8_t(0x80 | (c & 0x3F));
    return 4;
}

void split(char32_t lo, char32_t hi, std::vector<Utf8Sequence>& out)
{
    if (lo > hi)
        return;
    // Surrogates have no UTF-8 form.
    if (lo < 0xE000 && hi > 0xD7FF) {
        // A range that starts or ends inside the gap makes a call with lo above hi, which the
        // check at the top drops.
        split(lo, 0xD7FF, out);
        split(0xE000, hi, out);
        return;
    }
    // Both ends must have encodings of the same length.
    for (char32_t max : {char32_t(0x7F), char32_t(0x7FF), char32_t(0xFFFF)}) {
        if (lo <= max && max < hi) {
            split(lo, max, out);
            split(max + 1, hi, out);
            return;
        }
    }
    // One-byte codes carry seven payload bits, so the six-bit blocks below would needlessly cut
    // 0x30 to 0x50 at 0x40.
    if (hi < 0x80) {
        out.push_back({{std::uint8_t(lo), std::uint8_t(hi)}});
        return;
    }
    // Every byte but the last varying one must cover its whole interval.
    for (int i = 1; i < 4; ++i) {
        char32_t mask = (char32_t(1) << (6 * i)) - 1;
        if ((lo & ~mask) != (hi & ~mask)) {
            // For 0x85 to 0x1FF, i = 1 peels off 0x85 to 0xBF (C2, 85-BF); the rest fills whole
            // blocks and becomes C3-C7, 80-BF.
            if ((lo & mask) != 0) {
                split(lo, lo | mask, out);
                split((lo | mask) + 1, hi, out);
                return;
            }
            if ((hi & mask) != mask) {
                split(lo, (hi & ~mask) - 1, out);
                split(hi & ~mask, hi, out);
                return;
            }
        }
    }
    std::array<std::uint8_t, 4> a{};
    std::array<std::uint8_t, 4> b{};
    // Both ends now have the same encoded length, so n holds for b too.
    int n = encode(lo, a);
    encode(hi, b);
    Utf8Sequence sequence;
    for (int i = 0; i < n; ++i)
        sequence.push_back({a[std::size_t(i)], b[std::size_t(i)]});
    out.push_back(std::move(sequence));
}

} // namespace

std::vector<Utf8Sequence> utf8_sequences(char32_t lo, char32_t hi)
{
    std::vector<Utf8Sequence> out;
    split(lo, hi, out);
    return out;
}

int utf8_length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace scrivlet::regex
