/*
 * Validates UTF-8 with a small state machine that can be fed in pieces. need_ counts the
 * continuation bytes still owed and lower_ and upper_ bound the next one, so a sequence may cross
 * from one call to the next. A failure is final.
 */
#include "engine/storage/utf8.h"

#include <cstdint>
#include <cstring>

namespace scrivlet::engine {

int utf8_sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool Utf8Validator::feed(std::string_view bytes)
{
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        if (failed_)
            return false;
        if (need_ == 0) {
            // Text is mostly ASCII: skip it eight bytes at a time.
            std::uint64_t word = 0;
            // The mask picks the top bit of each byte, so zero means eight ASCII bytes. memcpy
            // allows any alignment.
            while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ULL) == 0))
                p += 8;
            if (p == end)
                break;
        }
        const auto byte = static_cast<unsigned char>(*p++);
        if (need_ > 0) {
            if (byte < lower_ || byte > upper_) {
                failed_ = true;
                return false;
            }
            // Only the first continuation byte has a narrowed range: 0xE0 0x80 fails, but 0xE0
            // 0xA0 0x80 passes.
            lower_ = 0x80;
            upper_ = 0xBF;
            --need_;
            continue;
        }
        if (byte < 0x80)
            continue;
        const int length = utf8_sequence_length(byte);
        if (length == 0) {
            failed_ = true;
            return false;
        }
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

bool is_valid_utf8(std::string_view bytes)
{
    Utf8Validator validator;
    // The result of feed is not enough, as it is also true for text that ends inside a sequence.
    validator.feed(bytes);
    return validator.complete();
}

} // namespace scrivlet::engine
