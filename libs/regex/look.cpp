/*
 * Decides whether an anchor or word-boundary assertion holds at a position by looking at the text
 * on either side of it. look_holds settles the anchors and ASCII word kinds from the two adjacent
 * bytes, and goes on to decode whole characters only for the Unicode kinds. Nothing is kept
 * between calls. Positions count from the start of the subject, so p - base is the index into the
 * window's bytes.
 */
#include "libs/regex/look.h"

#include "libs/regex/code_set.h"

namespace scrivlet::regex {
namespace {

bool is_word_byte(std::uint8_t b)
{
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
}

// Decodes the scalar in bytes [begin, end); U+FFFD when they are not one
// whole character.
char32_t decode(const std::uint8_t* bytes, std::uint64_t begin, std::uint64_t end)
{
    std::uint64_t n = end - begin;
    std::uint8_t lead = bytes[begin];
    // The lead byte tells the length; 0 stands for a continuation byte, which cannot begin a
    // character. A character cut short also fails the comparison with n.
    std::uint64_t expected = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (expected == 0 || expected != n)
        return 0xFFFD;
    // The shift leaves the lead's payload bits, 0x1F for two bytes. For C3 A9: C3 & 1F = 3, then 3
    // << 6 | 29 = E9, which is é.
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (std::uint64_t k = 1; k < n; ++k)
        c = (c << 6) | (bytes[begin + k] & 0x3F);
    return c;
}

struct Neighbours {
    bool has_before = false;
    bool has_after = false;
    std::uint8_t byte_before = 0;
    std::uint8_t byte_after = 0;
};

Neighbours neighbours(const Window& w, std::uint64_t p, std::uint64_t length)
{
    Neighbours n;
    std::uint64_t i = p - w.base;
    // Judged by the subject, not the window, so the window must hold byte p - 1 when p > 0 and
    // byte p when p < length. At an edge the byte stays 0 and the flag tells it from a real zero
    // byte.
    n.has_before = p > 0;
    n.has_after = p < length;
    if (n.has_before)
        n.byte_before = w.bytes[i - 1];
    if (n.has_after)
        n.byte_after = w.bytes[i];
    return n;
}

bool unicode_word_before(const Window& w, std::uint64_t p)
{
    if (p == 0)
        return false;
    std::uint64_t i = p - w.base;
    if (w.bytes[i - 1] < 0x80)
        return is_word_byte(w.bytes[i - 1]);
    std::uint64_t j = i - 1;
    // Steps back over continuation bytes to the lead, at most four bytes before p and never past
    // the window's first byte. After é it moves from A9 to C3 and stops.
    while (j > 0 && i - j < 4 && (w.bytes[j] & 0xC0) == 0x80)
        --j;
    return is_unicode_word_char(decode(w.bytes, j, i));
}

bool unicode_word_after(const Window& w, std::uint64_t p, std::uint64_t length)
{
    if (p >= length)
        return false;
    std::uint64_t i = p - w.base;
    std::uint8_t lead = w.bytes[i];
    if (lead < 0x80)
        return is_word_byte(lead);
    std::uint64_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Keeps the read inside the window; a character cut off there has too few bytes and decodes to
    // U+FFFD.
    std::uint64_t end = std::min(i + n, w.size);
    return is_unicode_word_char(decode(w.bytes, i, end));
}

} // namespace

bool look_holds(LookKind look, const Window& w, std::uint64_t p, std::uint64_t length)
{
    auto n = neighbours(w, p, length);
    bool word_before = n.has_before && is_word_byte(n.byte_before);
    bool word_after = n.has_after && is_word_byte(n.byte_after);
    switch (look) {
    case LookKind::Start: return p == 0;
    case LookKind::End: return p == length;
    case LookKind::StartLF: return !n.has_before || n.byte_before == '\n';
    case LookKind::EndLF: return !n.has_after || n.byte_after == '\n';
    // CRLF counts as one line end, so neither line anchor holds between its two bytes. In "a\r\nb"
    // the end anchor holds at 1, the start anchor at 3, and both fail at 2.
    case LookKind::StartCRLF:
        return !n.has_before || n.byte_before == '\n'
            || (n.byte_before == '\r' && (!n.has_after || n.byte_after != '\n'));
    case LookKind::EndCRLF:
        return !n.has_after || n.byte_after == '\r'
            || (n.byte_after == '\n' && (!n.has_before || n.byte_before != '\r'));
    case LookKind::WordAscii: return word_before != word_after;
    case LookKind::WordAsciiNegate: return word_before == word_after;
    case LookKind::WordStartAscii: return !word_before && word_after;
    case LookKind::WordEndAscii: return word_before && !word_after;
    // The half forms test one side only, so they also hold between two non-word characters.
    case LookKind::WordStartHalfAscii: return !word_before;
    case LookKind::WordEndHalfAscii: return !word_after;
    default: break;
    }
    bool unicode_before = unicode_word_before(w, p);
    bool unicode_after = unicode_word_after(w, p, length);
    switch (look) {
    case LookKind::WordUnicode: return unicode_before != unicode_after;
    case LookKind::WordUnicodeNegate: return unicode_before == unicode_after;
    case LookKind::WordStartUnicode: return !unicode_before && unicode_after;
    case LookKind::WordEndUnicode: return unicode_before && !unicode_after;
    case LookKind::WordStartHalfUnicode: return !unicode_before;
    case LookKind::WordEndHalfUnicode: return !unicode_after;
    // Look-behind kinds end up here; PikeMatcher::holds answers them itself before calling this
    // function.
    default: return false;
    }
}

} // namespace scrivlet::regex
