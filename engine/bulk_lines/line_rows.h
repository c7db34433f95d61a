#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <tl/expected.hpp>

#include "engine/bulk/bulk_chunk.h"
#include "engine/bulk/bulk_types.h"
#include "engine/errors.h"

namespace scrivlet::engine {

// How a row ends: 0 none (a last row without a line break), 1 LF, 2 CR
// alone, 3 CRLF.
enum class Separator : std::uint8_t { None = 0, Lf = 1, Cr = 2, CrLf = 3 };

// One row of the copy; only its first 8 bytes are held.
struct LineRow {
    std::array<std::uint8_t, 8> prefix{}; // zero-filled past len
    std::uint64_t start = 0;
    std::uint64_t len = 0; // without the separator
    Separator separator = Separator::None;
};

// A reading position that walks the copy row by row.
struct RowReader {
    std::uint64_t position = 0;
    BulkChunkCache cache;
};

// The next row, or nothing at the end of the text. A text that ends with a
// line break has no empty last row; CR LF is one separator even when the two
// bytes lie in different chunks.
tl::expected<std::optional<LineRow>, BulkError> read_next_row(RowReader& reader, const BulkSnapshot& snapshot);

} // namespace scrivlet::engine
