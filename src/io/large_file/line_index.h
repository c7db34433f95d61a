#pragma once

#include "src/io/large_file/error.h"
#include "src/io/large_file/line_breaks.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::large_file {

class MappedFile;

// Lines between two checkpoints, chosen from the file's length.
std::uint64_t stride_for_length(std::uint64_t length);

// A known line start: line `line` begins at or before `offset`, and no break
// lies between that start and `offset`.
struct LinePosition {
    std::uint64_t offset = 0;
    std::uint64_t line = 0;
};

// Sparse line index: the offset of every stride-th line start plus the
// number of lines. Lines are numbered from 0; a file ending with a break has
// no empty last line, an empty text has no lines.
struct LineIndex {
    // Entry j is where line j × stride starts; entry 0 is where the text
    // starts, after any byte-order mark.
    std::vector<std::uint64_t> checkpoints;
    std::uint64_t stride = 1;
    std::uint64_t line_count = 0;
    BreakUnit unit = BreakUnit::Byte;
    // The text is valid UTF-8 without a carriage return, so a copy may take
    // its bytes as they are; only known when the index build checked it.
    bool plain_utf8 = false;

    // The offset where line n starts.
    Result<std::uint64_t> line_start(std::uint64_t n, const MappedFile& file) const;

    // The line holding `offset`; 0 when the file cannot be read.
    std::uint64_t line_of_offset(std::uint64_t offset, const MappedFile& file) const;

    // As line_of_offset, counting from `hint` instead of the checkpoint when
    // the hint lies between the two: a scan that visits offsets in order
    // then reads every byte once.
    std::optional<LinePosition> locate(
        std::uint64_t offset, const MappedFile& file, std::optional<LinePosition> hint = std::nullopt) const;
};

// The state of an index build, fed the file's bytes in order.
class LineIndexBuilder {
public:
    LineIndexBuilder(std::uint64_t length, std::uint64_t text_start, BreakUnit unit);

    // One scanning step over a block whose first byte lies at `block_offset`.
    void index_chunk_lines(std::string_view block, std::uint64_t block_offset);

    // The same step over the `length` bytes from `first_offset`, in blocks
    // of `block_size` (even, so that no UTF-16 unit is split; after any
    // byte-order mark) that `threads` threads take in order, each the next
    // one when it is free. A thread reads a block with `read` into one of a
    // few buffers of its own (`buffer` has the block's size; the bytes
    // returned may lie elsewhere), counts its breaks, and finds the
    // checkpoints once the blocks before it are counted, going on with
    // later blocks meanwhile. A block may be read twice, out of turn by a
    // thread standing in for one held up, or again in its turn once its
    // buffer was given up; a second read whose breaks differ fails with
    // "file changed". The first failed read is the result, the builder then
    // being unusable. With `check_plain` the scan also finds
    // out whether the bytes are plain UTF-8 (LineIndex::plain_utf8).
    struct BlockScan {
        std::uint64_t first_offset = 0;
        std::uint64_t length = 0;
        std::uint64_t block_size = 1;
        unsigned threads = 1;
        bool check_plain = false;
    };
    using BlockReader =
        std::function<Result<std::string_view>(std::uint64_t block, std::uint64_t offset, std::span<char> buffer)>;
    Result<void> index_blocks_parallel(const BlockScan& scan, const BlockReader& read);

    LineIndex finish() &&;

private:
    // Breaks still to pass, after `breaks_before` more, until the next checkpoint.
    std::uint64_t until_after(std::uint64_t breaks_before) const;
    // The checkpoints in `bytes` of `breaks` breaks, the first after
    // `wanted` breaks; `running` as scan_bytes fills it, or empty to look at
    // every byte.
    std::vector<std::uint64_t> checkpoints_in(std::string_view bytes, std::uint64_t offset, std::uint64_t breaks,
        std::uint64_t wanted, std::span<const std::uint32_t> running = {}) const;

    LineIndex index_;
    std::uint64_t length_;
    std::uint64_t text_start_;
    std::uint64_t breaks_ = 0;
    std::uint64_t until_checkpoint_;
    bool ends_inside_line_ = false;
};

// Scans the whole file once. Progress goes from 0 to 1; a requested stop
// ends the build with "已取消", and a file changed while it was read ends it
// with an error instead of a wrong index.
Result<LineIndex> build_line_index(const MappedFile& file, const ProgressCallback& progress, std::stop_token stop);

} // namespace scrivlet::large_file
