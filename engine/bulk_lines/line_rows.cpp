/*
 * Splits the copy into rows by scanning one chunk at a time for CR or LF, keeping offsets and a
 * short prefix instead of the row's text. The reader's position carries over between calls.
 */
#include "engine/bulk_lines/line_rows.h"

#include <algorithm>

namespace scrivlet::engine {

tl::expected<std::optional<LineRow>, BulkError> read_next_row(RowReader& reader, const BulkSnapshot& snapshot)
{
    const std::uint64_t length = snapshot.length;
    std::uint64_t pos = reader.position;
    if (pos >= length)
        return std::nullopt;
    LineRow row;
    row.start = pos;
    while (pos < length) {
        auto view = read_bulk_chunk(reader.cache, snapshot, pos);
        if (!view)
            return tl::unexpected(view.error());
        const std::uint64_t chunk_end = std::min((pos / bulk_chunk_size + 1) * bulk_chunk_size, length);
        const std::uint8_t* begin = view->bytes + view->index;
        const std::uint8_t* end = begin + (chunk_end - pos);
        const std::uint8_t* hit = std::find_if(begin, end, [](std::uint8_t b) { return b == '\n' || b == '\r'; });
        const std::uint64_t stop = pos + std::uint64_t(hit - begin);
        // The prefix may fill over several chunks: if a row starts 3 bytes before a chunk's end,
        // this pass stores bytes 0 to 2 and the next one 3 to 7. Beyond the eighth byte the loop
        // does nothing.
        for (std::uint64_t p = std::max(pos, row.start); p < std::min(stop, row.start + 8); ++p)
            row.prefix[p - row.start] = view->bytes[view->index + (p - pos)];
        if (hit == end) {
            pos = chunk_end;
            continue;
        }
        row.len = stop - row.start;
        if (*hit == '\n') {
            row.separator = Separator::Lf;
            reader.position = stop + 1;
            return row;
        }
        row.separator = Separator::Cr;
        reader.position = stop + 1;
        // A CR as the very last byte stays a lone CR; otherwise the byte after it decides, even
        // from the next chunk.
        if (stop + 1 < length) {
            auto next = read_bulk_chunk(reader.cache, snapshot, stop + 1);
            if (!next)
                return tl::unexpected(next.error());
            if (next->bytes[next->index] == '\n') {
                row.separator = Separator::CrLf;
                reader.position = stop + 2;
            }
        }
        return row;
    }
    // The text ran out without a break, so the separator keeps its default None.
    row.len = length - row.start;
    reader.position = length;
    return row;
}

} // namespace scrivlet::engine
