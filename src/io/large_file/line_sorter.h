#pragma once

#include "src/io/large_file/error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace scrivlet::large_file {

// One line of a text: its bytes without the line feed (a carriage return
// before it stays) and its number.
struct LineRef {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t line = 0;
};

// Calls `visit` for each line of `text`: cut at line feeds, a final piece
// without one is a line, a final line feed begins no empty line. `visit`
// returns false to stop.
void for_each_line(std::string_view text, const std::function<bool(const LineRef&)>& visit);

struct LineSortOptions {
    // Memory for line references and merge buffers together; the text itself
    // is read where it lies.
    std::uint64_t memory_bytes = 256ULL << 20;
    // Threads that sort runs at once, the calling one included.
    unsigned threads = 1;
    // Where the unnamed spill files go (the system's temporary folder when
    // empty); the spilled lines take about as much room as the text.
    std::filesystem::path scratch_folder;
    const CancelFlag* cancel = nullptr;
    // Progress of the whole sort from 0 to 1, on the calling thread.
    ProgressCallback progress;
    // Told when a stretch of the text will not be read again, so a mapped
    // text can give its pages back.
    std::function<void(std::uint64_t offset, std::uint64_t length)> done_with;
};

// Called with each line's bytes and number in sorted order.
using SortedLineVisitor = std::function<Result<void>(std::string_view line, std::uint64_t number)>;

// Visits the lines of `text` (cut as for_each_line does) in the order of
// their bytes, a line before every longer line it begins, equal lines in
// text order. The text is cut into stretches that threads sort in memory;
// a text of more than one stretch is spilled to scratch files as sorted
// runs of whole lines, which are then merged reading each run from the
// front, so the resident memory stays near `memory_bytes` for any text size
// and a spilled text is read only once, in order. Returns the number of
// lines.
Result<std::uint64_t> sort_lines(std::string_view text, const LineSortOptions& options,
                                 const SortedLineVisitor& visit);

} // namespace scrivlet::large_file
