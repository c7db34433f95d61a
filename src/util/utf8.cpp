/*
 * Checks, repairs, encodes and decodes UTF-8. The byte ranges are applied in two places that must
 * agree: Validator keeps its state between calls, for text that comes in pieces, while
 * check_sequence judges one position of a text held whole and serves to_valid and decode_next. The
 * yes-or-no checks are all built on Validator.
 */
#include "src/util/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <vector>

namespace scrivlet::utf8 {
namespace {

struct Sequence {
    std::size_t length = 0; // bytes consumed: the whole sequence, or the maximal ill-formed subpart
    bool valid = false;
};

// Well-formed sequences as in the Unicode Standard's table of UTF-8 byte
// ranges; the second byte's range depends on the first.
Sequence check_sequence(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return {1, true};
    std::size_t continuation = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        continuation = 1;
    } else if (b0 == 0xE0) {
        continuation = 2;
        // A lower second byte would be an overlong form: E0 9F BF spells U+07FF, which fits in two
        // bytes.
        low = 0xA0;
    } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
        continuation = 2;
    } else if (b0 == 0xED) {
        continuation = 2;
        // ED A0 80 would be U+D800, the first surrogate.
        high = 0x9F;
    } else if (b0 == 0xF0) {
        continuation = 3;
        low = 0x90;
    } else if (b0 >= 0xF1 && b0 <= 0xF3) {
        continuation = 3;
    } else if (b0 == 0xF4) {
        continuation = 3;
        // F4 90 80 80 would be U+110000, just past the last code point.
        high = 0x8F;
    } else {
        return {1, false};
    }
    std::size_t length = 1;
    for (std::size_t k = 0; k < continuation; ++k) {
        // A sequence cut off by the end counts the bytes it has, so a final E2 82 gives length 2
        // and one U+FFFD in to_valid.
        if (i + length >= s.size())
            return {length, false};
        const auto b = static_cast<unsigned char>(s[i + length]);
        // The byte that does not fit is left out of the length, so it is read again as a possible
        // lead: E2 41 consumes only E2 and keeps the "A".
        if (b < low || b > high)
            return {length, false};
        low = 0x80;
        high = 0xBF;
        ++length;
    }
    return {length, true};
}

// Index of the first byte at or after `i` that is not ASCII, eight at a time.
std::size_t skip_ascii(std::string_view s, std::size_t i)
{
    constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
    while (i + 8 <= s.size()) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, sizeof word);
        // The mask tests the top bit of all eight bytes at once, whatever the byte order. The loop
        // below then finds the exact byte.
        if (word & high_bits)
            break;
        i += 8;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i;
}

} // namespace

int sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only start overlong forms, and F5 upwards only values above U+10FFFF, so
    // they give 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool Validator::feed(std::string_view bytes)
{
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        if (failed_)
            return false;
        // ASCII may be skipped only between scalars. Inside a sequence an ASCII byte is an error
        // and has to reach the range check.
        if (need_ == 0) {
            p = bytes.data() + skip_ascii(bytes, std::size_t(p - bytes.data()));
            if (p == end)
                break;
        }
        const auto byte = static_cast<unsigned char>(*p++);
        if (need_ > 0) {
            if (byte < lower_ || byte > upper_) {
                failed_ = true;
                return false;
            }
            lower_ = 0x80;
            upper_ = 0xBF;
            --need_;
            continue;
        }
        const int length = sequence_length(byte);
        if (length == 0) {
            failed_ = true;
            return false;
        }
        // The bounds are back at 80 to BF here, since each accepted continuation byte resets them;
        // only the four leads below narrow one.
        need_ = std::uint8_t(length - 1);
        // Excludes overlong forms, surrogates and scalars above U+10FFFF.
        if (byte == 0xE0)
            lower_ = 0xA0;
        else if (byte == 0xED)
            upper_ = 0x9F;
        else if (byte == 0xF0)
            lower_ = 0x90;
        else if (byte == 0xF4)
            upper_ = 0x8F;
    }
    return !failed_;
}

bool is_valid(std::string_view bytes)
{
    Validator validator;
    validator.feed(bytes);
    // The result of feed would not do, as it is also true for a sequence still waiting for bytes.
    return validator.complete();
}

bool is_valid_document(std::string_view bytes)
{
    // A piece starts at a character's first byte, so each checks on its
    // own; where none is found within three bytes, four continuation bytes
    // in a row make the text invalid whichever piece sees them.
    constexpr std::size_t piece_bytes = 256 * 1024;
    constexpr std::size_t max_pieces = 4;
    // 600 KiB gives two pieces, 1 MiB or more gives four, and anything under 512 KiB is checked on
    // the calling thread alone.
    const std::size_t pieces = std::min(max_pieces, bytes.size() / piece_bytes);
    if (pieces < 2)
        return is_valid(bytes);
    std::vector<std::size_t> cuts{0};
    for (std::size_t i = 1; i < pieces; ++i) {
        std::size_t cut = bytes.size() * i / pieces;
        for (int step = 0; step < 3 && is_continuation(static_cast<unsigned char>(bytes[cut])); ++step)
            ++cut;
        cuts.push_back(cut);
    }
    cuts.push_back(bytes.size());
    std::vector<std::future<bool>> others;
    for (std::size_t i = 1; i < pieces; ++i)
        others.push_back(std::async(
            std::launch::async, [piece = bytes.substr(cuts[i], cuts[i + 1] - cuts[i])] { return is_valid(piece); }));
    bool valid = is_valid(bytes.substr(0, cuts[1]));
    // get() stands left of && so that each result is collected even after a piece has failed.
    for (auto& other : others)
        valid = other.get() && valid;
    return valid;
}

bool is_valid_prefix(std::string_view bytes)
{
    Validator validator;
    return validator.feed(bytes);
}

std::string to_valid(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t ascii_end = skip_ascii(bytes, i);
        out.append(bytes.substr(i, ascii_end - i));
        i = ascii_end;
        if (i == bytes.size())
            break;
        const Sequence seq = check_sequence(bytes, i);
        if (seq.valid)
            out.append(bytes.substr(i, seq.length));
        else
            append(out, replacement_character);
        i += seq.length;
    }
    return out;
}

// The value is encoded without a check, so it must be a scalar value. U+00E9 gives C3 A9.
void append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// `pos` must lie inside the text, as its byte is read at once.
char32_t decode_next(std::string_view text, std::size_t& pos)
{
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    const Sequence seq = check_sequence(text, pos);
    if (!seq.valid) {
        // Moves one byte, not the whole subpart as to_valid does: a final E2 82 gives two U+FFFD
        // here and one there.
        ++pos;
        return replacement_character;
    }
    // The shift leaves the lead's payload bits: 1F, 0F or 07 for two, three or four bytes. E2 82
    // AC goes 2, 82, 20AC in hex.
    char32_t c = b0 & (0xFF >> (seq.length + 1));
    for (std::size_t k = 1; k < seq.length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
    pos += seq.length;
    return c;
}

} // namespace scrivlet::utf8
