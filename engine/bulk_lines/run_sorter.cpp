/*
 * An external merge sort over fixed-size row records, which hold a row's offset, length, separator
 * and first 8 bytes but not its full text. Rows pushed in collect in memory; a full run is sorted,
 * written to a scratch file and merged with earlier runs of like rank. Finishing spills the last
 * partial run and folds what remains into one file, read back record by record. Comparisons that
 * the prefix cannot settle go back to the snapshot's copy. Each spilled run owns its file and its
 * share of the scratch budget, and gives the share back when destroyed.
 */
#include "engine/bulk_lines/run_sorter.h"
#include "src/util/spill_record.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <unistd.h>
#include <utility>

namespace scrivlet::engine {

namespace {

// Spill records are little-endian, which is also this machine's order.
static_assert(std::endian::native == std::endian::little);

// Compares the first k (at most 8) prefix bytes as unsigned bytes.
int compare_prefixes(const LineRow& a, const LineRow& b, std::uint64_t k)
{
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.prefix.data(), 8);
    std::memcpy(&y, b.prefix.data(), 8);
    // Swapping puts the first byte in the highest place, so comparing the integers gives byte
    // order.
    x = __builtin_bswap64(x);
    y = __builtin_bswap64(y);
    if (k < 8) {
        // Keeps the first k bytes: k = 3 shifts by 40 and leaves the top 24 bits. Zero is handled
        // apart because shifting a 64-bit value by 64 is undefined.
        const std::uint64_t mask = k == 0 ? 0 : ~std::uint64_t(0) << (64 - 8 * k);
        x &= mask;
        y &= mask;
    }
    return x < y ? -1 : x > y ? 1 : 0;
}

std::uint64_t load_big_endian(const std::uint8_t* bytes)
{
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, 8);
    return __builtin_bswap64(value);
}

// memcmp's order; rows usually differ within their first words, which eight
// bytes at a time find without a library call.
int compare_bytes(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t n)
{
    std::uint64_t i = 0;
    // At n = 20 this compares two words and leaves 4 bytes to memcmp; longer input goes to memcmp
    // after 64 bytes.
    for (; i + 8 <= n && i < 64; i += 8) {
        const std::uint64_t x = load_big_endian(a + i);
        const std::uint64_t y = load_big_endian(b + i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return i == n ? 0 : std::memcmp(a + i, b + i, n - i);
}

tl::expected<void, BulkError> write_record(BulkWriter& writer, const LineRow& row)
{
    // Offset at 0, length at 8, separator at 16, prefix at 17 to 24. read_run_record relies on the
    // same layout.
    char record[spill_record_size];
    put_u64(record, row.start);
    put_u64(record + 8, row.len);
    record[16] = char(row.separator);
    std::memcpy(record + 17, row.prefix.data(), 8);
    return writer.write_limited({record, spill_record_size});
}

tl::expected<SpilledRun, BulkError> finish_spill(BulkWriter& writer, ScratchBudget& budget)
{
    auto size = writer.finish_bulk_output();
    if (!size)
        return tl::unexpected(size.error());
    // The file was rewound by finishing, so reading starts at the first record. Its bytes stay
    // charged, and the new run takes over releasing them.
    return SpilledRun(budget, writer.take_file(), *size);
}

} // namespace

SpilledRun::SpilledRun(ScratchBudget& budget, platform::UniqueFd file, std::uint64_t size)
    : budget_(&budget), size_(size), remaining_(size / spill_record_size), buffer_(BulkWriter::buffer_size),
      file_(std::move(file))
{
}

SpilledRun::~SpilledRun()
{
    // A null budget marks a run that was moved from, so a charge is released only once.
    if (budget_)
        budget_->release(size_);
}

SpilledRun::SpilledRun(SpilledRun&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), size_(other.size_), remaining_(other.remaining_),
      buffer_(std::move(other.buffer_)), position_(other.position_), fill_(other.fill_), file_(std::move(other.file_)),
      prefetch_text_(other.prefetch_text_)
{
}

SpilledRun& SpilledRun::operator=(SpilledRun&& other) noexcept
{
    if (this == &other)
        return *this;
    // The charge held so far ends here, before the other run's charge is taken over.
    if (budget_)
        budget_->release(size_);
    budget_ = std::exchange(other.budget_, nullptr);
    size_ = other.size_;
    remaining_ = other.remaining_;
    buffer_ = std::move(other.buffer_);
    position_ = other.position_;
    fill_ = other.fill_;
    file_ = std::move(other.file_);
    prefetch_text_ = other.prefetch_text_;
    return *this;
}

tl::expected<std::optional<LineRow>, BulkError> SpilledRun::read_run_record()
{
    if (remaining_ == 0)
        return std::nullopt;
    // A record can straddle two reads. The unread tail moves to the front and the buffer is topped
    // up until at least one whole record is there.
    if (fill_ - position_ < spill_record_size) {
        std::memmove(buffer_.data(), buffer_.data() + position_, fill_ - position_);
        fill_ -= position_;
        position_ = 0;
        while (fill_ < spill_record_size) {
            const ssize_t got = ::read(file_.get(), buffer_.data() + fill_, buffer_.size() - fill_);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return tl::unexpected(BulkError::io(IoError::from_errno(errno)));
            // More records are due by the run's size, so an end of file here is an error, not the
            // end of the run.
            if (got == 0)
                return tl::unexpected(BulkError::io(IoError::unexpected_eof()));
            fill_ += std::size_t(got);
        }
    }
    const char* record = buffer_.data() + position_;
    LineRow row;
    row.start = get_u64(record);
    row.len = get_u64(record + 8);
    row.separator = Separator(std::uint8_t(record[16]));
    std::memcpy(row.prefix.data(), record + 17, 8);
    position_ += spill_record_size;
    --remaining_;
    constexpr std::size_t ahead = 32 * spill_record_size;
    // Looks 32 records ahead, if that record's offset and length are already buffered, and hints
    // the processor to load its text. Rows of up to 8 bytes are settled by their prefix; longer
    // ones are compared from byte 8 on, hence the address.
    if (prefetch_text_ && position_ + ahead + 16 <= fill_) {
        const char* later = buffer_.data() + position_ + ahead;
        if (get_u64(later + 8) > 8)
            __builtin_prefetch(prefetch_text_ + get_u64(later) + 8);
    }
    return row;
}

RunSorter::RunSorter(const BulkSnapshot& snapshot, SortMode mode, ScratchBudget& budget, std::uint64_t rows_per_run)
    : snapshot_(&snapshot), mode_(mode), budget_(&budget), rows_per_run_(rows_per_run)
{
}

tl::expected<RunSorter, BulkError> RunSorter::create(const BulkSnapshot& snapshot, SortMode mode,
                                                     ScratchBudget& budget)
{
    if (snapshot.run_bytes < 64)
        return tl::unexpected(BulkError::invalid_limit("run_bytes too small for a row pair"));
    // A text of n bytes has at most n rows, so a 10-byte text reserves 10 rows even if run_bytes
    // would allow 16384. An empty text still gets 1, which keeps the run size above zero.
    const std::uint64_t rows = std::min(snapshot.run_bytes / 64, std::max<std::uint64_t>(1, snapshot.length));
    RunSorter sorter(snapshot, mode, budget, rows);
    try {
        // Two buffers of 32-byte rows, which is where the 64 bytes per row come from.
        sorter.run_.reserve(rows);
        sorter.merge_buffer_.reserve(rows);
    } catch (const std::exception&) {
        return tl::unexpected(BulkError::invalid_limit("run allocation"));
    }
    return sorter;
}

// Gives -1, 0 or 1. Checking for cancellation here lets both sorting and merging stop between two
// comparisons.
tl::expected<int, BulkError> RunSorter::compare_rows(const LineRow& a, const LineRow& b)
{
    if (snapshot_->cancelled())
        return tl::unexpected(BulkError::cancelled());
    if (mode_ == SortMode::Position)
        return a.start < b.start ? -1 : a.start > b.start ? 1 : 0;
    const std::uint64_t n = std::min(a.len, b.len);
    // Only bytes both rows have are compared, so zero padding never counts as content: "a" and "a"
    // followed by a zero byte tie here and are told apart by length below.
    int result = compare_prefixes(a, b, std::min<std::uint64_t>(8, n));
    if (result == 0 && n > 8 && snapshot_->mapping) {
        // A mapped copy holds both rows whole: no windows to step through.
        const std::uint8_t* text = snapshot_->mapping->bytes();
        result = compare_bytes(text + a.start + 8, text + b.start + 8, n - 8);
    }
    for (std::uint64_t k = 8; result == 0 && k < n && !snapshot_->mapping;) {
        auto left = read_bulk_chunk(left_, *snapshot_, a.start + k);
        if (!left)
            return tl::unexpected(left.error());
        auto right = read_bulk_chunk(right_, *snapshot_, b.start + k);
        if (!right)
            return tl::unexpected(right.error());
        // Steps by the shortest of what is left in the rows and in both windows. With 70 bytes to
        // compare and windows of 100 and 40, it compares 40, then fetches again for the other 30.
        const std::uint64_t piece = std::min({n - k, left->size - left->index, right->size - right->index});
        result = compare_bytes(left->bytes + left->index, right->bytes + right->index, piece);
        k += piece;
    }
    // When one row is the start of the other, the shorter sorts first: "ab" before "abc".
    if (result == 0)
        result = a.len < b.len ? -1 : a.len > b.len ? 1 : 0;
    // memcmp may return any magnitude, so the result is reduced to its sign before it is negated.
    result = result < 0 ? -1 : result > 0 ? 1 : 0;
    return mode_ == SortMode::Descending ? -result : result;
}

// The sort order with ties broken by position, so equal rows keep their
// input order in every mode.
tl::expected<int, BulkError> RunSorter::compare_stable(const LineRow& a, const LineRow& b)
{
    auto order = compare_rows(a, b);
    if (!order || *order != 0)
        return order;
    // Not reversed for descending order, so equal rows still come out earliest first.
    return a.start < b.start ? -1 : a.start > b.start ? 1 : 0;
}

tl::expected<void, BulkError> RunSorter::sort_run()
{
    const std::size_t n = run_.size();
    merge_buffer_.resize(n);
    // Merges from the bottom up, doubling the width: 5 rows take passes of width 1, 2 and 4. A
    // group without a right half has mid equal to hi and is copied across unchanged.
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo;
            std::size_t j = mid;
            std::size_t out = lo;
            while (i < mid && j < hi) {
                auto order = compare_stable(run_[i], run_[j]);
                if (!order)
                    return tl::unexpected(order.error());
                merge_buffer_[out++] = *order <= 0 ? run_[i++] : run_[j++];
            }
            while (i < mid)
                merge_buffer_[out++] = run_[i++];
            while (j < hi)
                merge_buffer_[out++] = run_[j++];
        }
        // The pass wrote to the spare buffer; swapping makes it the input of the next pass and, at
        // the end, the result.
        std::swap(run_, merge_buffer_);
    }
    return {};
}

tl::expected<BulkWriter, BulkError> RunSorter::new_spill_writer()
{
    auto file = create_bulk_scratch_file();
    if (!file)
        return tl::unexpected(file.error());
    return BulkWriter(std::move(*file), *budget_);
}

tl::expected<void, BulkError> RunSorter::push_row(const LineRow& row)
{
    run_.push_back(row);
    if (run_.size() < rows_per_run_)
        return {};
    return spill_run();
}

tl::expected<void, BulkError> RunSorter::spill_run()
{
    if (run_.empty())
        return {};
    if (auto sorted = sort_run(); !sorted)
        return sorted;
    auto writer = new_spill_writer();
    if (!writer)
        return tl::unexpected(writer.error());
    const LineRow* last = nullptr;
    for (const LineRow& row : run_) {
        // Equal rows are neighbours now, earliest first, so dropping those equal to the last one
        // written keeps the first occurrence. This uses compare_rows, because compare_stable tells
        // equal rows apart by position.
        if (mode_ == SortMode::Dedup && last) {
            auto order = compare_rows(*last, row);
            if (!order)
                return tl::unexpected(order.error());
            if (*order == 0)
                continue;
        }
        if (auto written = write_record(*writer, row); !written)
            return written;
        last = &row;
    }
    auto spilled = finish_spill(*writer, *budget_);
    if (!spilled)
        return tl::unexpected(spilled.error());
    run_.clear();

    // The levels work like a binary counter, level i holding 2^i merged runs. Run 1 lands in level
    // 0, run 2 merges with it into level 1, run 3 fills level 0 again, and run 4 merges through
    // both into level 2.
    std::optional<SpilledRun> carry(std::move(*spilled));
    for (auto& level : levels_) {
        if (!level) {
            level.emplace(std::move(*carry));
            return {};
        }
        auto merged = merge_runs(std::move(*level), std::move(*carry));
        // Moving the run out leaves the optional engaged, so it must be emptied to mark the level
        // free.
        level.reset();
        if (!merged)
            return tl::unexpected(merged.error());
        carry.emplace(std::move(*merged));
    }
    levels_.push_back(std::move(carry));
    return {};
}

// Merges two sorted runs into a new file. Both inputs stay charged while the output is written, so
// the budget needs room for all three at once.
tl::expected<SpilledRun, BulkError> RunSorter::merge_runs(SpilledRun first, SpilledRun second)
{
    auto writer = new_spill_writer();
    if (!writer)
        return tl::unexpected(writer.error());
    // Ordering by position reads no row text, so there is nothing to fetch ahead.
    if (snapshot_->mapping && mode_ != SortMode::Position) {
        first.prefetch_rows_of(snapshot_->mapping->bytes());
        second.prefetch_rows_of(snapshot_->mapping->bytes());
    }
    auto a = first.read_run_record();
    if (!a)
        return tl::unexpected(a.error());
    auto b = second.read_run_record();
    if (!b)
        return tl::unexpected(b.error());
    while (*a && *b) {
        auto order = compare_rows(**a, **b);
        if (!order)
            return tl::unexpected(order.error());
        // Of equal rows the earlier one goes first; in de-duplication the
        // later one dies here.
        const bool take_first = *order < 0 || (*order == 0 && (*a)->start < (*b)->start);
        // A duplicate pair advances both inputs after one write. If the same row starts at 10 in
        // one run and at 40 in the other, only the record for 10 is written.
        const bool duplicate = *order == 0 && mode_ == SortMode::Dedup;
        if (auto written = write_record(*writer, take_first ? **a : **b); !written)
            return tl::unexpected(written.error());
        if (take_first || duplicate) {
            a = first.read_run_record();
            if (!a)
                return tl::unexpected(a.error());
        }
        if (!take_first || duplicate) {
            b = second.read_run_record();
            if (!b)
                return tl::unexpected(b.error());
        }
    }
    // At most one input still has rows; they follow everything written and go out in their
    // existing order.
    for (auto* rest : {&first, &second}) {
        auto& current = rest == &first ? a : b;
        while (*current) {
            if (auto written = write_record(*writer, **current); !written)
                return tl::unexpected(written.error());
            current = rest->read_run_record();
            if (!current)
                return tl::unexpected(current.error());
        }
    }
    return finish_spill(*writer, *budget_);
}

tl::expected<std::optional<SpilledRun>, BulkError> RunSorter::finish_runs()
{
    // The last run is usually not full, so it has not been spilled by push_row.
    if (auto spilled = spill_run(); !spilled)
        return tl::unexpected(spilled.error());
    std::vector<SpilledRun> present;
    for (auto& level : levels_) {
        if (level)
            present.push_back(std::move(*level));
    }
    levels_.clear();
    if (present.empty())
        return std::nullopt;
    // Folds from the lowest level up, so small runs are joined before large ones: after 7 runs the
    // groups are 1, 2 and 4, merged as 1 with 2, then 3 with 4. Argument order does not matter,
    // since merge_runs settles ties by row position.
    SpilledRun result = std::move(present.front());
    for (std::size_t i = 1; i < present.size(); ++i) {
        auto merged = merge_runs(std::move(present[i]), std::move(result));
        if (!merged)
            return tl::unexpected(merged.error());
        result = std::move(*merged);
    }
    return std::optional<SpilledRun>(std::move(result));
}

} // namespace scrivlet::engine
