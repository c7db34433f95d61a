#pragma once

#include "src/io/file/text_encoding.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace scrivlet::large_file {

// The one definition of a line break used by the index, the chunks, the
// search and line lookups: the byte 0x0A, and in UTF-16 the code unit
// U+000A on a code-unit boundary (0A 00 at an even offset in UTF-16LE, 00 0A
// at an even offset in UTF-16BE), so characters such as U+4E0A or U+0A05,
// which hold a 0x0A byte, never break a line. A carriage return before it
// belongs to the line. Offsets of breaks are those of their 0x0A byte.
enum class BreakUnit : std::uint8_t { Byte, Utf16Le, Utf16Be };

BreakUnit break_unit_of(EncodingTag tag);

// Where the line after the break whose 0x0A lies at `break_offset` starts.
inline std::uint64_t line_start_after(BreakUnit unit, std::uint64_t break_offset)
{
    return break_offset + (unit == BreakUnit::Utf16Le ? 2 : 1);
}

// All functions below take `bytes` whose first byte lies at the absolute
// file offset `base`; parity is judged on absolute offsets, and a UTF-16
// code unit only partly inside `bytes` is no break.

std::uint64_t count_breaks(BreakUnit unit, std::string_view bytes, std::uint64_t base);

// The position in `bytes` of the n-th break (n >= 1). When there are fewer,
// nothing, and `n` is reduced by the number of breaks seen.
std::optional<std::size_t> find_nth_break(BreakUnit unit, std::string_view bytes, std::uint64_t base, std::uint64_t& n);

std::optional<std::size_t> find_next_break(BreakUnit unit, std::string_view bytes, std::uint64_t base);
std::optional<std::size_t> find_last_break(BreakUnit unit, std::string_view bytes, std::uint64_t base);

// Whether the text ending with `bytes` ends with a line break.
bool ends_with_break(BreakUnit unit, std::string_view bytes, std::uint64_t base);

// What one pass over bytes in the Byte unit finds: the breaks, and whether
// a carriage return or a byte above 0x7F occurs, so that a text of ASCII
// needs no second pass to be known as plain UTF-8.
struct ByteScan {
    std::uint64_t breaks = 0;
    bool carriage_return = false;
    bool non_ascii = false;
};
// With `running` (at least bytes.size() / break_piece_size entries), entry j
// gets the breaks in the first (j + 1) × break_piece_size bytes, so that a
// later look for the n-th break starts in the piece that holds it.
constexpr std::size_t break_piece_size = 1024;
ByteScan scan_bytes(std::string_view bytes, std::span<std::uint32_t> running = {});

} // namespace scrivlet::large_file
