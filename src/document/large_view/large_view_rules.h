#pragma once

#include "src/io/file/text_encoding.h"
#include "src/io/large_file/error.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace scrivlet::large_file {
class MappedFile;
}

namespace scrivlet::large_view {

inline constexpr int row_height = 20;
// The chunk prefetch runs again only when the first visible row enters
// another block of this many rows.
inline constexpr std::uint64_t prefetch_block_rows = 32;
inline constexpr std::uint64_t viewport_copy_rows = 60;

// Rows built for a window `window_height` px high: the document area's
// share of it plus 20 rows of slack.
std::uint64_t rows_to_draw(int window_height);

// The line total before the index exists: one line per 80 bytes, at least one.
std::uint64_t estimated_line_total(std::uint64_t length);

// A 1-based line number typed into the go-to bar: white space around it,
// an optional "+", then decimal digits that fit 64 bits; 0 is no line.
std::optional<std::uint64_t> parse_line_number(const QString& text);

// The counter of the search bar.
QString match_counter_text(std::size_t match_count, std::uint64_t current, bool running);

// The position after stepping `step` (+1 or −1) from `current` among
// `count` matches, wrapping at both ends.
std::uint64_t step_match(std::uint64_t current, std::size_t count, int step);

// Whether the first line break of `head`, the file's first bytes in
// `encoding` (after any byte-order mark), is CR LF; false without a break.
bool first_break_is_crlf(std::string_view head, EncodingTag encoding);

// Whether the `rows` lines from byte `start` of `file` all end within
// `budget` bytes, or the file does: then reading them looks at nearby bytes
// only, while a longer line is scanned end to end by every read. Line feed
// bytes count as breaks, of any parity, as the chunk borders count them.
bool rows_end_within(const large_file::MappedFile& file, std::uint64_t start, std::uint64_t rows, std::uint64_t budget);

// "<stem>-副本.txt", or "copy-副本.txt" for a path without a file name.
QString copy_file_name(const std::filesystem::path& path);

// What the user reads of a failed large-file job.
QString error_text(const large_file::Error& error);

} // namespace scrivlet::large_view
