#include "src/io/large_file/line_index.h"

#include "src/io/large_file/mapped_file.h"
#include "src/platform/worker_count.h"
#include "src/util/utf8.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

namespace scrivlet::large_file {
namespace {

// Threads read and scan blocks of this size, which stay in the core's
// cache between the two; even, so that no UTF-16 unit is split. Small, as
// every page of a fresh buffer costs a fault, which on a busy machine took
// longer than scanning the page's bytes.
constexpr std::uint64_t read_block_size = 64ULL << 10;
// Files above this size are scanned by several threads.
constexpr std::uint64_t parallel_from = 64ULL << 20;
// Blocks a thread may hold, each in a buffer of its own, while the blocks
// before them are still being counted.
constexpr std::size_t held_blocks = 3;

// All cores but one, which is left to the window and to other programs: a
// busy machine shares its cores out by thread, and three threads got the
// index too small a share to keep up with the page cache.
unsigned index_threads()
{
    return platform::worker_count({.most = 7, .kept_free = 1});
}

} // namespace

std::uint64_t stride_for_length(std::uint64_t length)
{
    if (length <= 10'000'000)
        return 1;
    if (length <= 1'000'000'000)
        return 100;
    return 1000;
}

Result<std::uint64_t> LineIndex::line_start(std::uint64_t n, const MappedFile& file) const
{
    if (n >= line_count)
        return tl::unexpected(Error{.failure = Failure::LineOutOfRange, .line = n, .count = line_count});
    const std::uint64_t k = n / stride;
    std::uint64_t remaining = n - k * stride;
    if (remaining == 0)
        return checkpoints[k];
    std::optional<std::uint64_t> start;
    auto read = file.visit_range(checkpoints[k], file.length(), [&](std::string_view piece, std::uint64_t offset) {
        if (const auto found = find_nth_break(unit, piece, offset, remaining)) {
            start = line_start_after(unit, offset + *found);
            return false;
        }
        return true;
    });
    if (!read)
        return tl::unexpected(read.error());
    if (!start)
        return tl::unexpected(Error{.failure = Failure::LineNotFound, .line = n});
    return *start;
}

std::uint64_t LineIndex::line_of_offset(std::uint64_t offset, const MappedFile& file) const
{
    const auto position = locate(offset, file);
    return position ? position->line : 0;
}

std::optional<LinePosition> LineIndex::locate(
    std::uint64_t offset, const MappedFile& file, std::optional<LinePosition> hint) const
{
    const auto after = std::upper_bound(checkpoints.begin(), checkpoints.end(), offset);
    if (after == checkpoints.begin())
        return LinePosition{offset, 0};
    const auto k = static_cast<std::uint64_t>(after - checkpoints.begin() - 1);
    LinePosition from{checkpoints[k], k * stride};
    if (hint && hint->offset <= offset && hint->offset >= from.offset)
        from = *hint;
    std::uint64_t breaks = 0;
    auto read = file.visit_range(from.offset, offset, [&](std::string_view piece, std::uint64_t base) {
        breaks += count_breaks(unit, piece, base);
        return true;
    });
    if (!read)
        return std::nullopt;
    return LinePosition{offset, std::min(from.line + breaks, line_count)};
}

LineIndexBuilder::LineIndexBuilder(std::uint64_t length, std::uint64_t text_start, BreakUnit unit)
    : length_(length),
      text_start_(text_start)
{
    index_.stride = stride_for_length(length);
    index_.unit = unit;
    index_.checkpoints.push_back(text_start);
    until_checkpoint_ = index_.stride;
}

void LineIndexBuilder::index_chunk_lines(std::string_view block, std::uint64_t block_offset)
{
    // A byte-order mark is no text: skip whatever of it the block holds.
    if (block_offset < text_start_) {
        const auto skip = std::min<std::uint64_t>(text_start_ - block_offset, block.size());
        block.remove_prefix(skip);
        block_offset += skip;
    }
    if (block.empty())
        return;
    std::string_view rest = block;
    std::uint64_t rest_offset = block_offset;
    while (!rest.empty()) {
        const std::uint64_t wanted = until_checkpoint_;
        const auto found = find_nth_break(index_.unit, rest, rest_offset, until_checkpoint_);
        breaks_ += wanted - until_checkpoint_;
        if (!found)
            break;
        const std::uint64_t break_offset = rest_offset + *found;
        index_.checkpoints.push_back(line_start_after(index_.unit, break_offset));
        until_checkpoint_ = index_.stride;
        rest.remove_prefix(*found + 1);
        rest_offset = break_offset + 1;
    }
    ends_inside_line_ = !ends_with_break(index_.unit, block, block_offset);
}

std::uint64_t LineIndexBuilder::until_after(std::uint64_t breaks_before) const
{
    if (breaks_before < until_checkpoint_)
        return until_checkpoint_ - breaks_before;
    return index_.stride - (breaks_before - until_checkpoint_) % index_.stride;
}

namespace {

// Blocks are counted in whatever order their threads get to them; a block's
// checkpoints wait only for the counts of the blocks before it. A block may
// be counted twice, by its thread and by one that counts it in its stead
// while the system has set that thread aside: the first count is the
// block's, and its counter places its checkpoints.
class BlockCounts {
public:
    explicit BlockCounts(std::uint64_t blocks) : counts_(blocks), before_(blocks + 1) {}

    enum class Counted : std::uint8_t { First, Again };

    // A second count that differs means the file changed between the reads,
    // and gives the scan up.
    Counted count(std::uint64_t block, std::uint64_t breaks)
    {
        {
            const std::lock_guard lock(mutex_);
            if (counts_[block]) {
                if (*counts_[block] != breaks && !given_up_) {
                    error_ = Error{.failure = Failure::FileChanged};
                    given_up_ = true;
                }
                return Counted::Again;
            }
            counts_[block] = breaks;
            if (block == known_) {
                while (known_ < counts_.size() && counts_[known_]) {
                    before_[known_ + 1] = before_[known_] + *counts_[known_];
                    ++known_;
                }
            }
        }
        changed_.notify_all();
        return Counted::First;
    }

    // The first block not yet counted, for a thread that would otherwise
    // wait for it; each is handed out once.
    std::optional<std::uint64_t> stand_in()
    {
        const std::lock_guard lock(mutex_);
        if (given_up_ || known_ >= counts_.size() || known_ < stood_in_)
            return std::nullopt;
        stood_in_ = known_ + 1;
        return known_;
    }

    // The breaks before `block`: once known, or, with `wait`, when they are;
    // nothing once the scan was given up.
    std::optional<std::uint64_t> before(std::uint64_t block, bool wait)
    {
        std::unique_lock lock(mutex_);
        if (wait)
            changed_.wait(lock, [&] { return known_ >= block || given_up_; });
        if (given_up_ || known_ < block)
            return std::nullopt;
        return before_[block];
    }

    void give_up(Error error)
    {
        {
            const std::lock_guard lock(mutex_);
            if (!given_up_)
                error_ = std::move(error);
            given_up_ = true;
        }
        changed_.notify_all();
    }

    bool given_up()
    {
        const std::lock_guard lock(mutex_);
        return given_up_;
    }

    // Once every thread is done.
    std::uint64_t breaks() const { return before_.back(); }
    const std::optional<Error>& error() const { return error_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<std::uint64_t>> counts_;
    std::vector<std::uint64_t> before_; // entry k: breaks in the blocks before k, up to known_
    std::uint64_t known_ = 0;
    std::uint64_t stood_in_ = 0; // blocks before this were handed out by stand_in
    bool given_up_ = false;
    std::optional<Error> error_;
};

// At most three bytes of a character cut by a block's edge, kept in place:
// there is one such part for every block.
class CutBytes {
public:
    CutBytes() = default;
    explicit CutBytes(std::string_view bytes) : size_(static_cast<std::uint8_t>(bytes.size()))
    {
        std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    }
    std::string_view view() const { return {bytes_.data(), size_}; }

private:
    std::array<char, 3> bytes_{};
    std::uint8_t size_ = 0;
};

// One block's part of the plain UTF-8 check. A character cut by the block's
// edges is checked across the seam once the neighbours are known.
struct PlainBlock {
    bool plain = true;
    CutBytes head; // continuation bytes before the block's first character
    CutBytes tail; // a character begun but not ended in the block
    bool within_character = false; // the block is all head
};

PlainBlock check_plain(std::string_view bytes)
{
    if (bytes.find('\r') != std::string_view::npos)
        return {.plain = false};
    std::size_t head = 0;
    // Four continuation bytes in a row are never valid: the fourth fails below.
    while (
        head < std::min<std::size_t>(3, bytes.size()) && utf8::is_continuation(static_cast<unsigned char>(bytes[head])))
        ++head;
    std::size_t tail = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= bytes.size() - head; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (utf8::is_continuation(byte))
            continue;
        if (static_cast<std::size_t>(utf8::sequence_length(byte)) > back)
            tail = bytes.size() - back;
        break;
    }
    return {utf8::is_valid(bytes.substr(head, tail - head)), CutBytes(bytes.substr(0, head)),
        CutBytes(bytes.substr(tail)), head == bytes.size()};
}

bool all_plain(const std::vector<PlainBlock>& blocks)
{
    std::string open; // the character the blocks so far left unfinished
    for (const PlainBlock& block : blocks) {
        if (!block.plain)
            return false;
        open += block.head.view();
        if (block.within_character)
            continue;
        if (!utf8::is_valid(open))
            return false;
        open = block.tail.view();
    }
    return utf8::is_valid(open);
}

} // namespace

Result<void> LineIndexBuilder::index_blocks_parallel(const BlockScan& scan, const BlockReader& read)
{
    const std::uint64_t blocks = (scan.length + scan.block_size - 1) / scan.block_size;
    std::vector<std::vector<std::uint64_t>> found(blocks);
    std::vector<PlainBlock> plain(scan.check_plain ? blocks : 0);
    BlockCounts counts(blocks);
    std::atomic<std::uint64_t> next_block = 0;
    // A single thread counts its blocks in order and never holds one. With
    // several, one more buffer serves the blocks read out of turn.
    const std::size_t buffer_count = scan.threads > 1 ? held_blocks + 1 : 1;
    const auto buffer_size = static_cast<std::size_t>(std::min(scan.block_size, scan.length));
    const auto scan_blocks = [&] {
        // A read block is held in its buffer until the breaks before it are
        // known; blocks are taken in order, so the oldest comes first. A
        // block whose buffer was given up keeps only its count and is read
        // again in its turn.
        struct Held {
            std::uint64_t block = 0;
            std::uint64_t breaks = 0;
            std::optional<std::size_t> buffer;
            std::string_view bytes;
        };
        // Not zeroed: every block is read over in full before it is scanned.
        // One allocation per buffer keeps each below the size the allocator
        // maps afresh from the system: the first index of a process then
        // copied into new pages and took twice as long.
        std::vector<std::unique_ptr<char[]>> buffers(buffer_count);
        for (auto& buffer : buffers)
            buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
        std::vector<std::vector<std::uint32_t>> running(buffer_count);
        const std::size_t spare = buffer_count - 1;
        std::vector<std::size_t> free_buffers(buffer_count > 1 ? held_blocks : 1);
        std::iota(free_buffers.begin(), free_buffers.end(), std::size_t{0});
        std::deque<Held> held;
        const auto block_at = [&](std::uint64_t block) {
            const std::uint64_t offset = scan.first_offset + block * scan.block_size;
            return std::pair{
                offset, static_cast<std::size_t>(std::min(scan.block_size, scan.length - block * scan.block_size))};
        };
        // Reads `block` into `buffer` and counts its breaks, filling the
        // buffer's kibibyte counts; the count goes to `counts` unless the
        // block was read again in its turn. Nothing when the scan is over.
        struct Read {
            std::string_view bytes;
            std::uint64_t breaks = 0;
            bool first = true;
        };
        const auto read_block = [&](std::uint64_t block, std::size_t buffer, bool again) -> std::optional<Read> {
            const auto [offset, size] = block_at(block);
            auto bytes = read(block, offset, std::span(buffers[buffer].get(), size));
            if (!bytes) {
                counts.give_up(bytes.error());
                return std::nullopt;
            }
            Read result{*bytes};
            std::optional<PlainBlock> plain_part;
            running[buffer].clear();
            if (index_.unit == BreakUnit::Byte) {
                running[buffer].resize(bytes->size() / break_piece_size);
                const ByteScan found_in = scan_bytes(*bytes, running[buffer]);
                result.breaks = found_in.breaks;
                if (scan.check_plain && !again && found_in.carriage_return)
                    plain_part = {.plain = false};
                else if (scan.check_plain && !again && found_in.non_ascii)
                    plain_part = check_plain(*bytes);
                else if (scan.check_plain && !again)
                    plain_part = {.within_character = bytes->empty()};
            } else {
                result.breaks = count_breaks(index_.unit, *bytes, offset);
                if (scan.check_plain && !again)
                    plain_part = check_plain(*bytes);
            }
            if (again) {
                // A block that reads otherwise the second time makes the
                // first count wrong.
                if (bytes->size() != size || counts.count(block, result.breaks) != BlockCounts::Counted::Again)
                    counts.give_up(Error{.failure = Failure::FileChanged});
                return counts.given_up() ? std::nullopt : std::optional(result);
            }
            result.first = counts.count(block, result.breaks) == BlockCounts::Counted::First;
            if (counts.given_up())
                return std::nullopt;
            // Only the block's first counter writes what it found.
            if (result.first && plain_part)
                plain[block] = *plain_part;
            if (result.first && block + 1 == blocks && !bytes->empty())
                ends_inside_line_ = !ends_with_break(index_.unit, *bytes, offset);
            return result;
        };
        const auto place_block = [&](std::uint64_t block, std::string_view bytes, std::uint64_t breaks,
                                     std::size_t buffer, std::uint64_t before) {
            found[block] = checkpoints_in(bytes, block_at(block).first, breaks, until_after(before), running[buffer]);
        };
        // Finds the checkpoints of the held blocks whose turn has come; false
        // once the scan was given up.
        const auto place = [&](bool wait_for_oldest) {
            while (!held.empty()) {
                const auto before = counts.before(held.front().block, wait_for_oldest);
                if (!before)
                    return !counts.given_up();
                Held& oldest = held.front();
                if (!oldest.buffer) {
                    const auto again = read_block(oldest.block, spare, true);
                    if (!again)
                        return false;
                    place_block(oldest.block, again->bytes, oldest.breaks, spare, *before);
                } else {
                    place_block(oldest.block, oldest.bytes, oldest.breaks, *oldest.buffer, *before);
                    free_buffers.push_back(*oldest.buffer);
                }
                held.pop_front();
            }
            return true;
        };
        // Counts the first block not yet counted in the stead of its thread,
        // which the system has likely set aside, and places its checkpoints
        // when this count was the first; false when there was none to count.
        const auto stand_in = [&] {
            const auto block = counts.stand_in();
            if (!block)
                return false;
            const auto got = read_block(*block, spare, false);
            if (got && got->first) {
                if (const auto before = counts.before(*block, false))
                    place_block(*block, got->bytes, got->breaks, spare, *before);
            }
            return true;
        };
        for (std::uint64_t block = next_block++; block < blocks; block = next_block++) {
            // With every buffer held, the blocks before the oldest are held
            // up: count the first of them, or else give a buffer up.
            while (free_buffers.empty()) {
                if (!place(false))
                    return;
                if (!free_buffers.empty() || stand_in())
                    continue;
                const auto in_buffer = std::find_if(held.begin(), held.end(), [](const Held& h) { return h.buffer; });
                free_buffers.push_back(*in_buffer->buffer);
                in_buffer->buffer.reset();
                in_buffer->bytes = {};
            }
            if (counts.given_up())
                return;
            const std::size_t buffer = free_buffers.back();
            const auto got = read_block(block, buffer, false);
            if (!got)
                return;
            if (got->first) {
                free_buffers.pop_back();
                held.push_back({.block = block, .breaks = got->breaks, .buffer = buffer, .bytes = got->bytes});
            }
            if (!place(false))
                return;
        }
        place(true);
    };
    {
        std::vector<std::jthread> helpers;
        for (unsigned helper = 1; helper < scan.threads; ++helper)
            helpers.emplace_back(scan_blocks);
        scan_blocks();
    }
    if (counts.error())
        return tl::unexpected(*counts.error());
    std::size_t total = index_.checkpoints.size();
    for (const auto& checkpoints : found)
        total += checkpoints.size();
    index_.checkpoints.reserve(total);
    for (const auto& checkpoints : found)
        index_.checkpoints.insert(index_.checkpoints.end(), checkpoints.begin(), checkpoints.end());
    until_checkpoint_ = until_after(counts.breaks());
    breaks_ += counts.breaks();
    index_.plain_utf8 = scan.check_plain && all_plain(plain);
    return {};
}

std::vector<std::uint64_t> LineIndexBuilder::checkpoints_in(std::string_view bytes, std::uint64_t offset,
    std::uint64_t breaks, std::uint64_t wanted, std::span<const std::uint32_t> running) const
{
    // Sized once: fresh memory costs a fault a page.
    std::vector<std::uint64_t> checkpoints;
    checkpoints.reserve(breaks >= wanted ? (breaks - wanted) / index_.stride + 1 : 0);
    std::size_t from = 0; // where the next look starts
    std::uint64_t seen = 0; // breaks before `from`
    while (from < bytes.size()) {
        // The look starts in the piece that holds the wanted break, or at
        // `from` when that is later.
        const std::uint64_t target = seen + wanted;
        std::size_t piece = from / break_piece_size;
        while (piece < running.size() && running[piece] < target)
            ++piece;
        const std::size_t start = std::max(from, piece * break_piece_size);
        std::uint64_t n = target - (start == from ? seen : running[piece - 1]);
        const auto at = find_nth_break(index_.unit, bytes.substr(start), offset + start, n);
        if (!at)
            break;
        const std::size_t position = start + *at;
        checkpoints.push_back(line_start_after(index_.unit, offset + position));
        seen = target;
        wanted = index_.stride;
        from = position + 1;
    }
    return checkpoints;
}

LineIndex LineIndexBuilder::finish() &&
{
    const bool has_text = length_ > text_start_;
    index_.line_count = has_text ? breaks_ + (ends_inside_line_ ? 1 : 0) : 0;
    return std::move(index_);
}

Result<LineIndex> build_line_index(const MappedFile& file, const ProgressCallback& progress, std::stop_token stop)
{
    LineIndexBuilder builder(file.length(), file.bom_length(), break_unit_of(file.encoding().tag));
    const std::uint64_t text_start = file.bom_length();
    const std::uint64_t length = file.length() - std::min(file.length(), text_start);
    const auto caller = std::this_thread::get_id();
    std::uint64_t told = 0;
    const EncodingTag tag = file.encoding().tag;
    const LineIndexBuilder::BlockScan scan{text_start, length, read_block_size,
        length > parallel_from ? index_threads() : 1, tag == EncodingTag::Utf8 || tag == EncodingTag::Utf8Bom};
    // Positioned reads into a small buffer per thread, not the map: faulting
    // mapped pages in costs several times reading them, and the pages read
    // stay in the page cache for the search that usually follows. The
    // kernel's own read-ahead, widened by the advice, keeps the disk busy:
    // pages asked for ahead of it came in at a third of its speed, even when
    // a thread of their own asked for them.
    file.advise_sequential();
    const auto indexed = builder.index_blocks_parallel(
        scan, [&](std::uint64_t /*block*/, std::uint64_t offset, std::span<char> buffer) -> Result<std::string_view> {
            if (stop.stop_requested())
                return fail(Failure::Cancelled);
            // Progress is told on the caller's thread, in order; a block read
            // out of turn tells nothing.
            if (progress && std::this_thread::get_id() == caller && offset >= told) {
                told = offset;
                progress(static_cast<float>(static_cast<double>(offset) / static_cast<double>(file.length())));
            }
            auto read = file.read_into(offset, buffer);
            if (read && read->size() < buffer.size())
                return fail(Failure::FileChanged);
            return read;
        });
    if (!indexed)
        return tl::unexpected(indexed.error());
    if (file.truncated_since_open())
        return fail(Failure::FileChanged);
    if (progress)
        progress(1.0F);
    return std::move(builder).finish();
}

} // namespace scrivlet::large_file
