#pragma once

#include "src/io/large_file/error.h"
#include "src/platform/unique_fd.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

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

// Sorts lines of a text by their bytes, equal lines keeping their order.
// Only references travel: while they fit `memory_bytes` they are sorted in
// memory; beyond that sorted runs are spilled to anonymous scratch files and
// merged, so a text with more lines than memory holds still sorts.
class LineSorter {
public:
    using Emit = std::function<Result<void>(const LineRef&)>;

    LineSorter(std::string_view text, std::uint64_t memory_bytes);

    Result<void> push(const LineRef& line);

    // Calls `emit` with every line pushed, in sorted order.
    Result<void> finish(const Emit& emit);

    // A line with its first eight bytes as a big-endian number, so most
    // comparisons need no look at the text.
    struct Entry {
        LineRef line;
        std::uint64_t prefix = 0;
    };

private:
    struct Spill {
        platform::UniqueFd fd;
        std::uint64_t count = 0;
    };

    void sort_run();
    Result<void> spill_run();
    Result<void> merge(const Emit& emit);

    std::string_view text_;
    std::size_t run_capacity_;
    std::vector<Entry> run_;
    std::vector<Spill> spills_;
};

} // namespace scrivlet::large_file
