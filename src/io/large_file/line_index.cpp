#include "src/io/large_file/line_index.h"

#include "src/io/large_file/mapped_file.h"

#include <algorithm>
#include <thread>
#include <fmt/format.h>

namespace scrivlet::large_file {
namespace {

// Progress and cancellation are looked at once per slice of a mapped file.
constexpr std::uint64_t mapped_slice_size = 64ULL << 20;
constexpr std::uint64_t handle_block_size = 1ULL << 20;
// Files above this size are scanned by several threads.
constexpr std::uint64_t parallel_from = 256ULL << 20;

unsigned index_threads()
{
    return std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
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
        return fail(fmt::format("行号越界：{} >= {}", n, line_count));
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
        return fail(fmt::format("行索引精化越界：line {}", n));
    return *start;
}

std::uint64_t LineIndex::line_of_offset(std::uint64_t offset, const MappedFile& file) const
{
    const auto position = locate(offset, file);
    return position ? position->line : 0;
}

std::optional<LinePosition> LineIndex::locate(std::uint64_t offset, const MappedFile& file,
                                              std::optional<LinePosition> hint) const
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
    : length_(length), text_start_(text_start)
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

void LineIndexBuilder::index_blocks_parallel(const std::vector<std::string_view>& blocks, std::uint64_t first_offset)
{
    std::vector<std::uint64_t> offsets(blocks.size());
    std::vector<std::uint64_t> counts(blocks.size());
    std::vector<std::vector<std::uint64_t>> found(blocks.size());
    for (std::size_t i = 0, offset = first_offset; i < blocks.size(); offset += blocks[i].size(), ++i)
        offsets[i] = offset;
    const auto count = [&](std::size_t i) { counts[i] = count_breaks(index_.unit, blocks[i], offsets[i]); };
    const auto locate = [&](std::size_t i, std::uint64_t breaks_before) {
        std::string_view rest = blocks[i];
        std::uint64_t rest_offset = offsets[i];
        std::uint64_t wanted = until_after(breaks_before);
        while (!rest.empty()) {
            const auto at = find_nth_break(index_.unit, rest, rest_offset, wanted);
            if (!at)
                break;
            const std::uint64_t break_offset = rest_offset + *at;
            found[i].push_back(line_start_after(index_.unit, break_offset));
            wanted = index_.stride;
            rest.remove_prefix(*at + 1);
            rest_offset = break_offset + 1;
        }
    };
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 1; i < blocks.size(); ++i)
            threads.emplace_back(count, i);
        count(0);
    }
    std::vector<std::uint64_t> before(blocks.size(), 0);
    for (std::size_t i = 1; i < blocks.size(); ++i)
        before[i] = before[i - 1] + counts[i - 1];
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 1; i < blocks.size(); ++i)
            threads.emplace_back(locate, i, before[i]);
        locate(0, 0);
    }
    for (const auto& checkpoints : found)
        index_.checkpoints.insert(index_.checkpoints.end(), checkpoints.begin(), checkpoints.end());
    const std::uint64_t total = before.back() + counts.back();
    until_checkpoint_ = until_after(total);
    breaks_ += total;
    if (!blocks.empty() && !blocks.back().empty())
        ends_inside_line_ = !ends_with_break(index_.unit, blocks.back(), offsets.back());
}

LineIndex LineIndexBuilder::finish() &&
{
    const bool has_text = length_ > text_start_;
    index_.line_count = has_text ? breaks_ + (ends_inside_line_ ? 1 : 0) : 0;
    return std::move(index_);
}

Result<LineIndex> build_line_index(const MappedFile& file, const ProgressCallback& progress,
                                   std::stop_token stop)
{
    LineIndexBuilder builder(file.length(), file.bom_length(), break_unit_of(file.encoding().tag));
    const std::uint64_t length = std::max<std::uint64_t>(file.length(), 1);
    const std::uint64_t block = file.is_mapped() ? mapped_slice_size : handle_block_size;
    const unsigned threads = file.is_mapped() && file.length() > parallel_from ? index_threads() : 1;
    file.prefetch(0, block);
    for (std::uint64_t start = 0; start < file.length(); start += block) {
        if (progress)
            progress(static_cast<float>(static_cast<double>(start) / static_cast<double>(length)));
        if (stop.stop_requested())
            return fail(cancelled_text);
        file.prefetch(start + block, block);
        if (threads > 1 && start >= file.bom_length()) {
            // Equal even-sized parts, one per thread; never empty, so that a
            // slice shorter than the thread count still advances.
            const std::string_view slice = file.mapped_bytes().substr(start, block);
            const std::uint64_t part = std::max<std::uint64_t>(2, (slice.size() / threads + 1) & ~std::uint64_t(1));
            std::vector<std::string_view> parts;
            for (std::uint64_t at = 0; at < slice.size(); at += part)
                parts.push_back(slice.substr(at, part));
            builder.index_blocks_parallel(parts, start);
        } else {
            auto read = file.visit_range(start, start + block, [&](std::string_view piece, std::uint64_t offset) {
                builder.index_chunk_lines(piece, offset);
                return true;
            });
            if (!read)
                return tl::unexpected(read.error());
        }
        // The view reads back only what it shows; the scanned pages need
        // not stay this process's memory.
        file.drop_pages(start, block);
    }
    if (file.truncated_since_open())
        return fail(Failure::FileChanged);
    if (progress)
        progress(1.0F);
    return std::move(builder).finish();
}

} // namespace scrivlet::large_file
