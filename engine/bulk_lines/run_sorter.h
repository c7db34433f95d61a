#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "engine/bulk/bulk_chunk.h"
#include "engine/bulk/bulk_types.h"
#include "engine/bulk/bulk_writer.h"
#include "engine/bulk_lines/line_rows.h"
#include "engine/errors.h"
#include "src/platform/unique_fd.h"

namespace scrivlet::engine {

// 0 ascending, 1 descending, 2 de-duplication (content order, ascending),
// 3 position order.
enum class SortMode : std::uint8_t { Ascending = 0, Descending = 1, Dedup = 2, Position = 3 };

constexpr std::size_t spill_record_size = 25;

// A reader over one spill file of 25-byte row records. Its bytes stay
// charged to the job's budget until it is dropped.
class SpilledRun {
public:
    SpilledRun(ScratchBudget& budget, platform::UniqueFd file, std::uint64_t size);
    ~SpilledRun();
    SpilledRun(SpilledRun&& other) noexcept;
    SpilledRun& operator=(SpilledRun&& other) noexcept;
    SpilledRun(const SpilledRun&) = delete;
    SpilledRun& operator=(const SpilledRun&) = delete;

    std::uint64_t record_count() const { return size_ / spill_record_size; }

    // While records are read, asks the processor to fetch the text of rows a
    // few records ahead: merges compare rows whose prefixes tie by reading
    // the mapped copy at random places.
    void prefetch_rows_of(const std::uint8_t* text) { prefetch_text_ = text; }

    // The next row, or nothing after the last.
    tl::expected<std::optional<LineRow>, BulkError> read_run_record();

private:
    ScratchBudget* budget_;
    std::uint64_t size_;
    std::uint64_t remaining_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t fill_ = 0;
    platform::UniqueFd file_;
    const std::uint8_t* prefetch_text_ = nullptr;
};

// An external merge sort of rows: runs of at most rows_per_run rows are
// sorted in memory, spilled, and merged pairwise like the digits of a binary
// counter, so only logarithmically many spill files exist at once.
class RunSorter {
public:
    // InvalidLimit when the budget cannot hold a row pair or the run
    // memory cannot be had.
    static tl::expected<RunSorter, BulkError> create(const BulkSnapshot& snapshot, SortMode mode,
                                                     ScratchBudget& budget);

    tl::expected<void, BulkError> push_row(const LineRow& row);
    // The one run holding every row, or nothing when no row was pushed.
    tl::expected<std::optional<SpilledRun>, BulkError> finish_runs();

    std::uint64_t rows_per_run() const { return rows_per_run_; }

private:
    RunSorter(const BulkSnapshot& snapshot, SortMode mode, ScratchBudget& budget, std::uint64_t rows_per_run);

    tl::expected<int, BulkError> compare_rows(const LineRow& a, const LineRow& b);
    tl::expected<int, BulkError> compare_stable(const LineRow& a, const LineRow& b);
    tl::expected<void, BulkError> sort_run();
    tl::expected<void, BulkError> spill_run();
    tl::expected<SpilledRun, BulkError> merge_runs(SpilledRun first, SpilledRun second);
    tl::expected<BulkWriter, BulkError> new_spill_writer();

    BulkChunkCache left_;
    BulkChunkCache right_;
    const BulkSnapshot* snapshot_;
    SortMode mode_;
    std::vector<LineRow> run_;
    std::vector<LineRow> merge_buffer_;
    std::vector<std::optional<SpilledRun>> levels_;
    ScratchBudget* budget_;
    std::uint64_t rows_per_run_;
};

} // namespace scrivlet::engine
