#include "engine/bulk_lines/bulk_lines.h"

#include <optional>

#include "engine/bulk_lines/line_rows.h"

namespace scrivlet::engine {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Writes line breaks so that the output keeps its number of rows: an empty
// row ending in LF right after a lone CR gets CRLF, or the two would merge.
class SeparatorWriter {
public:
    explicit SeparatorWriter(BulkWriter& writer) : writer_(writer) {}

    tl::expected<void, BulkError> write(const LineRow& row, Separator separator)
    {
        const bool after_lone_cr = ends_in_lone_cr_ && row.len == 0;
        ends_in_lone_cr_ = separator == Separator::Cr;
        switch (separator) {
        case Separator::None:
            return {};
        case Separator::Lf:
            return writer_.write_limited(after_lone_cr ? "\r\n" : "\n");
        case Separator::Cr:
            return writer_.write_limited("\r");
        case Separator::CrLf:
            return writer_.write_limited("\r\n");
        }
        return {};
    }

private:
    BulkWriter& writer_;
    bool ends_in_lone_cr_ = false;
};

tl::expected<std::uint64_t, BulkError> rows_start(const BulkSnapshot& snapshot, BulkWriter& writer)
{
    if (snapshot.length < 3)
        return 0;
    BulkChunkCache cache;
    auto view = read_bulk_chunk(cache, snapshot, 0);
    if (!view)
        return tl::unexpected(view.error());
    if (std::string_view(reinterpret_cast<const char*>(view->bytes), 3) != byte_order_mark)
        return 0;
    if (auto written = writer.write_limited(byte_order_mark); !written)
        return tl::unexpected(written.error());
    return 3;
}

// Reorders the de-duplicated rows back into their input order.
tl::expected<std::optional<SpilledRun>, BulkError> restore_input_order(const BulkSnapshot& snapshot,
                                                                       SpilledRun survivors, ScratchBudget& budget)
{
    auto sorter = RunSorter::create(snapshot, SortMode::Position, budget);
    if (!sorter)
        return tl::unexpected(sorter.error());
    for (;;) {
        if (snapshot.cancelled())
            return tl::unexpected(BulkError::cancelled());
        auto row = survivors.read_run_record();
        if (!row)
            return tl::unexpected(row.error());
        if (!*row)
            break;
        if (auto pushed = sorter->push_row(**row); !pushed)
            return tl::unexpected(pushed.error());
    }
    { [[maybe_unused]] SpilledRun dropped = std::move(survivors); }
    return sorter->finish_runs();
}

} // namespace

tl::expected<std::uint64_t, BulkError> sort_dedupe_lines(const BulkSnapshot& snapshot, SortMode mode,
                                                         BulkWriter& writer)
{
    auto start = rows_start(snapshot, writer);
    if (!start)
        return tl::unexpected(start.error());
    ScratchBudget& budget = writer.budget();
    auto sorter = RunSorter::create(snapshot, mode, budget);
    if (!sorter)
        return tl::unexpected(sorter.error());

    RowReader reader{*start, {}};
    std::uint64_t rows = 0;
    bool last_had_separator = false;
    for (;;) {
        if (snapshot.cancelled())
            return tl::unexpected(BulkError::cancelled());
        auto row = read_next_row(reader, snapshot);
        if (!row)
            return tl::unexpected(row.error());
        if (!*row)
            break;
        ++rows;
        last_had_separator = (*row)->separator != Separator::None;
        if (auto pushed = sorter->push_row(**row); !pushed)
            return tl::unexpected(pushed.error());
    }
    auto sorted = sorter->finish_runs();
    if (!sorted)
        return tl::unexpected(sorted.error());
    if (!*sorted)
        return 0;

    std::optional<SpilledRun> final_run = std::move(*sorted);
    const bool dedup = mode == SortMode::Dedup;
    const std::uint64_t survivors = final_run->record_count();
    if (dedup) {
        auto ordered = restore_input_order(snapshot, std::move(*final_run), budget);
        if (!ordered)
            return tl::unexpected(ordered.error());
        final_run = std::move(*ordered);
    }

    if (snapshot.mapping)
        final_run->prefetch_rows_of(snapshot.mapping->bytes());
    // Sorting moves contents, not line breaks: the k-th row written takes
    // the separator of the k-th row read.
    RowReader separators{*start, {}};
    BulkChunkCache copy_cache;
    SeparatorWriter separator_writer(writer);
    for (std::uint64_t written = 0;; ++written) {
        if (snapshot.cancelled())
            return tl::unexpected(BulkError::cancelled());
        auto row = final_run->read_run_record();
        if (!row)
            return tl::unexpected(row.error());
        if (!*row)
            break;
        const LineRow& current = **row;
        auto bytes = current.len <= 8
            ? writer.write_limited({reinterpret_cast<const char*>(current.prefix.data()), std::size_t(current.len)})
            : copy_range_limited(copy_cache, snapshot, current.start, current.start + current.len, writer);
        if (!bytes)
            return tl::unexpected(bytes.error());
        Separator separator = current.separator;
        if (!dedup) {
            auto in_place = read_next_row(separators, snapshot);
            if (!in_place)
                return tl::unexpected(in_place.error());
            separator = *in_place ? (*in_place)->separator : Separator::None;
        } else if (written + 1 == survivors && !last_had_separator) {
            separator = Separator::None;
        }
        if (auto done = separator_writer.write(current, separator); !done)
            return tl::unexpected(done.error());
    }
    return dedup ? rows - survivors : rows;
}

} // namespace scrivlet::engine
