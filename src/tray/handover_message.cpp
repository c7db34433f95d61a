/*
 * Turns hand-over messages into bytes and back, without doing any input or output itself. Integers
 * are taken apart and rebuilt with shifts, so the format does not depend on the machine's byte
 * order. Path batches go from UTF-8 through UTF-16 code units to bytes, and decoding runs the same
 * way back. The two directions mirror each other, so a change to one needs the matching change in
 * the other.
 */
#include "src/tray/handover_message.h"

#include <string>

#include "src/util/utf8.h"

namespace scrivlet::tray {
namespace {

template <std::size_t N>
void put_little_endian(std::byte* out, std::uint64_t value)
{
    for (std::size_t i = 0; i < N; ++i)
        out[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

std::uint64_t get_little_endian(std::span<const std::byte> bytes)
{
    std::uint64_t value = 0;
    // Starts at the last byte, the highest one: 50 4F 56 53 gives 0x53564F50. The test before the
    // decrement lets the unsigned index reach 0 without wrapping. A span may hold at most 8 bytes,
    // or the top ones are shifted out.
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = (value << 8) | std::to_integer<std::uint64_t>(bytes[i]);
    return value;
}

void append_unit(std::vector<std::byte>& out, char16_t unit)
{
    out.push_back(static_cast<std::byte>(unit & 0xFF));
    out.push_back(static_cast<std::byte>(unit >> 8));
}

void append_utf16(std::vector<std::byte>& out, std::string_view utf8_text)
{
    std::size_t pos = 0;
    while (pos < utf8_text.size()) {
        // The call moves pos past the character it read, which is what ends this loop.
        const char32_t code_point = utf8::decode_next(utf8_text, pos);
        if (code_point < 0x10000) {
            append_unit(out, static_cast<char16_t>(code_point));
            continue;
        }
        // U+1F600 leaves 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
        // give 0xDE00.
        const char32_t offset = code_point - 0x10000;
        append_unit(out, static_cast<char16_t>(0xD800 + (offset >> 10)));
        append_unit(out, static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
}

bool is_high_surrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::string to_utf8(std::span<const char16_t> units)
{
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end falls through to the replacement character.
        if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
            utf8::append(text, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            utf8::append(text, utf8::replacement_character);
        } else {
            utf8::append(text, unit);
        }
    }
    return text;
}

} // namespace

std::array<std::byte, header_size> encode_header(const MessageHeader& header)
{
    std::array<std::byte, header_size> bytes{};
    put_little_endian<8>(bytes.data(), header.code);
    // The code fills bytes 0 to 7 and the length bytes 8 to 11, which makes up header_size.
    put_little_endian<4>(bytes.data() + 8, header.length);
    return bytes;
}

MessageHeader decode_header(std::span<const std::byte, header_size> bytes)
{
    return {get_little_endian(bytes.first(8)), static_cast<std::uint32_t>(get_little_endian(bytes.subspan(8, 4)))};
}

std::array<std::byte, reply_size> encode_reply(std::uint64_t reply)
{
    std::array<std::byte, reply_size> bytes{};
    put_little_endian<reply_size>(bytes.data(), reply);
    return bytes;
}

std::uint64_t decode_reply(std::span<const std::byte, reply_size> bytes)
{
    return get_little_endian(bytes);
}

std::vector<std::byte> encode_path_batch(std::span<const std::filesystem::path> paths)
{
    std::vector<std::byte> data;
    for (const auto& path : paths) {
        append_utf16(data, path.native());
        // An empty path would leave only this NUL, which decode_path_batch takes for the end of
        // the batch.
        append_unit(data, u'\0');
    }
    append_unit(data, u'\0');
    return data;
}

std::vector<std::filesystem::path> decode_path_batch(std::span<const std::byte> data)
{
    // The division drops an odd last byte.
    std::vector<char16_t> units(data.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(get_little_endian(data.subspan(2 * i, 2)));

    std::vector<std::filesystem::path> paths;
    std::size_t start = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] != u'\0')
            continue;
        // For the units a, NUL, b, NUL, NUL, start is 2 after "a" and 4 after "b"; the NUL at 4
        // then closes an empty piece and ends the batch.
        if (i == start)
            break;
        paths.emplace_back(to_utf8(std::span(units).subspan(start, i - start)));
        start = i + 1;
    }
    return paths;
}

} // namespace scrivlet::tray
