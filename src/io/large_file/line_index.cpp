#include "src/io/large_file/line_index.h"

#include "src/io/large_file/mapped_file.h"

#include <algorithm>
#include <fmt/format.h>

namespace scrivlet::large_file {
namespace {

// Progress and cancellation are looked at once per slice of a mapped file.
constexpr std::uint64_t mapped_slice_size = 64ULL << 20;
constexpr std::uint64_t handle_block_size = 1ULL << 20;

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

LineIndex LineIndexBuilder::finish() &&
{
    const bool has_text = length_ > text_start_;
    index_.line_count = has_text ? breaks_ + (ends_inside_line_ ? 1 : 0) : 0;
    return std::move(index_);
}

Result<LineIndex> build_line_index(const MappedFile& file, const ProgressCallback& progress,
                                   const CancelFlag* cancel)
{
    LineIndexBuilder builder(file.length(), file.bom_length(), break_unit_of(file.encoding().tag));
    const std::uint64_t length = std::max<std::uint64_t>(file.length(), 1);
    const std::uint64_t block = file.is_mapped() ? mapped_slice_size : handle_block_size;
    file.prefetch(0, block);
    for (std::uint64_t start = 0; start < file.length(); start += block) {
        if (progress)
            progress(static_cast<float>(static_cast<double>(start) / static_cast<double>(length)));
        if (is_cancelled(cancel))
            return fail(cancelled_text);
        file.prefetch(start + block, block);
        auto read = file.visit_range(start, start + block, [&](std::string_view piece, std::uint64_t offset) {
            builder.index_chunk_lines(piece, offset);
            return true;
        });
        if (!read)
            return tl::unexpected(read.error());
    }
    if (file.truncated_since_open())
        return fail(file_changed_text);
    if (progress)
        progress(1.0F);
    return std::move(builder).finish();
}

} // namespace scrivlet::large_file
