/*
 * Sorts or de-duplicates the rows of a snapshot and streams the result into a budgeted writer. The
 * entry point first copies a byte-order mark, checks the run size, then hands the text to the
 * external sorter through CopySource, with spill charged through BudgetAccount. The sorter calls
 * back once for a row to write, and the callback walks the copy with its own RowReader to find
 * line breaks. Sorter and reader must therefore start at the same offset. A callback can only
 * answer yes or no, so its error is kept aside and turned back into a BulkError afterwards.
 */
#include "engine/bulk_lines/bulk_lines.h"

#include <algorithm>
#include <optional>
#include <span>

#include "engine/bulk/bulk_chunk.h"
#include "engine/bulk_lines/line_rows.h"
#include "src/bigtext/line_sort.h"
#include "src/platform/positioned_io.h"
#include "src/platform/worker_count.h"

namespace scrivlet::engine {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
// Memory for the sorter's runs and merge buffers together.
constexpr std::uint64_t sort_memory = 256ULL << 20;
// A row takes 32 bytes in a run and 32 more while the run is sorted.
constexpr std::uint64_t row_pair_bytes = 64;

// Writes line breaks so that the output keeps its number of rows: an empty
// row ending in LF right after a lone CR gets CRLF, or the two would merge.
class SeparatorWriter {
public:
    explicit SeparatorWriter(BulkWriter& writer) : writer_(writer) {}

    tl::expected<void, BulkError> write(std::uint64_t row_length, Separator separator)
    {
        // Take the rows "" CR and "b" LF, sorted descending: "b" takes the CR and the empty row
        // the LF. Written plainly that is "b\r\n", one row; with CRLF it becomes "b\r\r\n", still
        // two rows.
        const bool after_lone_cr = ends_in_lone_cr_ && row_length == 0;
        ends_in_lone_cr_ = separator == Separator::Cr;
        switch (separator) {
        case Separator::None: return {};
        case Separator::Lf: return writer_.write_limited(after_lone_cr ? "\r\n" : "\n");
        case Separator::Cr: return writer_.write_limited("\r");
        case Separator::CrLf: return writer_.write_limited("\r\n");
        }
        return {};
    }

private:
    BulkWriter& writer_;
    bool ends_in_lone_cr_ = false;
};

// Returns the offset of the first row, 3 after a byte-order mark and 0 otherwise. The mark goes to
// the output here, so this must run before any row is written.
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

// Whether the last row of the text ends with a line break.
tl::expected<bool, BulkError> ends_with_break(const BulkSnapshot& snapshot)
{
    if (snapshot.length == 0)
        return false;
    BulkChunkCache cache;
    auto view = read_bulk_chunk(cache, snapshot, snapshot.length - 1);
    if (!view)
        return tl::unexpected(view.error());
    const std::uint8_t last = view->bytes[view->index];
    return last == '\n' || last == '\r';
}

// The copy as the sorter reads it: straight from the map, else by
// positioned reads.
class CopySource final : public bigtext::TextSource {
public:
    explicit CopySource(const BulkSnapshot& snapshot) : snapshot_(snapshot) {}

    std::uint64_t size() const override { return snapshot_.length; }
    bool in_memory() const override { return snapshot_.mapping != nullptr; }
    void done_with(std::uint64_t offset, std::uint64_t length) const override
    {
        // Without a map there are no mapped pages to give back.
        if (snapshot_.mapping)
            snapshot_.mapping->drop_pages(offset, length);
    }

    bigtext::SortResult<std::string_view> read(
        std::uint64_t offset, std::size_t length, std::string& buffer) const override
    {
        // Trims a request that runs past the end. The offset itself must not lie past it, as the
        // unsigned subtraction would wrap.
        length = static_cast<std::size_t>(std::min<std::uint64_t>(length, snapshot_.length - offset));
        if (snapshot_.mapping)
            return std::string_view(reinterpret_cast<const char*>(snapshot_.mapping->bytes()) + offset, length);
        buffer.resize(length);
        // A positioned read may deliver less than asked, so it repeats until the buffer is full.
        for (std::size_t got = 0; got < length;) {
            const auto read = platform::read_at(
                snapshot_.copy_file.get(), offset + got, std::span(buffer.data() + got, length - got));
            if (!read)
                return tl::unexpected(bigtext::SortError{bigtext::SortFailure::Io, read.error()});
            // The file ended before the snapshot's length; going on would loop without progress.
            if (*read == 0)
                return tl::unexpected(bigtext::SortError{bigtext::SortFailure::Truncated, {}});
            got += *read;
        }
        return std::string_view(buffer);
    }

private:
    const BulkSnapshot& snapshot_;
};

// Spilled rows occupy scratch disk like every other byte of the job.
class BudgetAccount final : public bigtext::SpillAccount {
public:
    explicit BudgetAccount(ScratchBudget& budget) : budget_(budget) {}
    // The error value can be dropped, since running out of budget is the only way a charge fails.
    bool charge(std::uint64_t bytes) override { return budget_.charge(bytes).has_value(); }
    void release(std::uint64_t bytes) override { budget_.release(bytes); }

private:
    ScratchBudget& budget_;
};

bigtext::SortOptions sort_options(
    const BulkSnapshot& snapshot, std::uint64_t first, SortMode mode, BudgetAccount& account)
{
    bigtext::SortOptions options;
    options.breaks = bigtext::LineBreaks::Any;
    options.first = first;
    options.descending = mode == SortMode::Descending;
    options.memory_bytes = sort_memory;
    // A run of 1 MiB, for example, holds 1048576 / 64 = 16384 rows.
    options.run_lines = snapshot.run_bytes / row_pair_bytes;
    options.threads = platform::worker_count({.most = 8});
    options.stop = snapshot.cancel_flag;
    options.account = &account;
    return options;
}

// Translates the sorter's failure. Stopped carries no cause of its own, so the error saved by the
// row callback is used, and cancellation when none was saved.
BulkError bulk_error(const bigtext::SortError& error, const std::optional<BulkError>& stopped_by)
{
    switch (error.failure) {
    case bigtext::SortFailure::Cancelled: return BulkError::cancelled();
    case bigtext::SortFailure::Io: return BulkError::io(IoError::from(error.code));
    case bigtext::SortFailure::Truncated: return BulkError::io(IoError::unexpected_eof());
    case bigtext::SortFailure::SpillLimit: return BulkError::scratch_limit();
    case bigtext::SortFailure::NoMemory: return BulkError::invalid_limit("run allocation");
    case bigtext::SortFailure::Stopped: break;
    }
    return stopped_by ? *stopped_by : BulkError::cancelled();
}

// Sorting moves contents, not line breaks: the k-th row written takes the
// separator of the k-th row read.
tl::expected<std::uint64_t, BulkError> sort_rows(
    const BulkSnapshot& snapshot, std::uint64_t start, const bigtext::SortOptions& options, BulkWriter& writer)
{
    // This second reader walks the original order while the sorter delivers sorted rows. For
    // "b\na\r\n" the callbacks bring a, then b, and the reader gives LF, then CRLF, so the output
    // is "a\nb\r\n".
    RowReader separators{start, {}};
    BulkChunkCache copy_cache;
    SeparatorWriter separator_writer(writer);
    std::optional<BulkError> failure;
    const auto write_row = [&](const bigtext::SortedLine& line) -> tl::expected<void, BulkError> {
        if (snapshot.cancelled())
            return tl::unexpected(BulkError::cancelled());
        // A row the sorter did not hand over whole is copied from the snapshot by its offset.
        auto bytes = line.whole()
            ? writer.write_limited(line.bytes)
            : copy_range_limited(copy_cache, snapshot, line.offset, line.offset + line.length, writer);
        if (!bytes)
            return bytes;
        // Advances exactly once per row written; skipping or repeating a call would shift every
        // later line break. A last row without a break yields None, so "b\na" becomes "a\nb" with
        // no break at the end.
        auto in_place = read_next_row(separators, snapshot);
        if (!in_place)
            return tl::unexpected(in_place.error());
        return separator_writer.write(line.length, *in_place ? (*in_place)->separator : Separator::None);
    };
    auto rows = bigtext::sort_lines(CopySource(snapshot), options, [&](const bigtext::SortedLine& line) {
        auto written = write_row(line);
        // Saved before stopping the sorter, which only sees the false returned below.
        if (!written)
            failure = written.error();
        return written.has_value();
    });
    if (!rows)
        return tl::unexpected(bulk_error(rows.error(), failure));
    return *rows;
}

// De-duplication: the sorter names the first occurrences in input order
// while the rows are read beside it; each keeps its own line break, but the
// last one none when the text ends without one.
tl::expected<std::uint64_t, BulkError> dedup_rows(
    const BulkSnapshot& snapshot, std::uint64_t start, const bigtext::SortOptions& options, BulkWriter& writer)
{
    auto final_break = ends_with_break(snapshot);
    if (!final_break)
        return tl::unexpected(final_break.error());
    RowReader rows{start, {}};
    std::uint64_t next_number = 0;
    BulkChunkCache copy_cache;
    SeparatorWriter separator_writer(writer);
    std::optional<LineRow> pending; // the last row written, its break not yet
    std::uint64_t survivors = 0;
    std::optional<BulkError> failure;
    // Writes the row with this zero-based number. The numbers must rise from call to call, because
    // the reader only moves forward: after 0, a call with 3 reads rows 1, 2 and 3 and keeps the
    // last.
    const auto keep = [&](std::uint64_t number) -> tl::expected<void, BulkError> {
        std::optional<LineRow> row;
        while (next_number <= number) {
            if (snapshot.cancelled())
                return tl::unexpected(BulkError::cancelled());
            auto read = read_next_row(rows, snapshot);
            if (!read)
                return tl::unexpected(read.error());
            // The sorter named a row that the reader cannot reach, so the two no longer agree on
            // the text.
            if (!*read)
                return tl::unexpected(BulkError::io(IoError::unexpected_eof()));
            row = **read;
            ++next_number;
        }
        // The previous survivor's break is written only once another survivor follows. In
        // "a\nb\na" the rows a and b stay, and the LF after b is held back because the text ends
        // without a break.
        if (pending) {
            if (auto written = separator_writer.write(pending->len, pending->separator); !written)
                return written;
        }
        // Up to 8 bytes the prefix holds the whole row, which saves going back to the copy.
        auto bytes = row->len <= 8
            ? writer.write_limited({reinterpret_cast<const char*>(row->prefix.data()), std::size_t(row->len)})
            : copy_range_limited(copy_cache, snapshot, row->start, row->start + row->len, writer);
        if (!bytes)
            return bytes;
        pending = row;
        ++survivors;
        return {};
    };
    auto total = bigtext::first_occurrences(CopySource(snapshot), options, [&](std::uint64_t number) {
        auto kept = keep(number);
        if (!kept)
            failure = kept.error();
        return kept.has_value();
    });
    if (!total)
        return tl::unexpected(bulk_error(total.error(), failure));
    // Here the text ends with a break, so every row has one and the held-back break belongs in the
    // output.
    if (pending && *final_break) {
        if (auto written = separator_writer.write(pending->len, pending->separator); !written)
            return tl::unexpected(written.error());
    }
    // For "a\nb\na" this is 3 rows less 2 survivors, so 1 removed.
    return *total - survivors;
}

} // namespace

tl::expected<std::uint64_t, BulkError> sort_dedupe_lines(
    const BulkSnapshot& snapshot, SortMode mode, BulkWriter& writer)
{
    auto start = rows_start(snapshot, writer);
    if (!start)
        return tl::unexpected(start.error());
    // Fewer than 64 bytes would round down to runs of zero rows.
    if (snapshot.run_bytes < row_pair_bytes)
        return tl::unexpected(BulkError::invalid_limit("run_bytes too small for a row pair"));
    if (snapshot.cancelled())
        return tl::unexpected(BulkError::cancelled());
    // The options keep a pointer to this account, so it has to live until the sort returns.
    BudgetAccount account(writer.budget());
    const auto options = sort_options(snapshot, *start, mode, account);
    return mode == SortMode::Dedup ? dedup_rows(snapshot, *start, options, writer)
                                   : sort_rows(snapshot, *start, options, writer);
}

} // namespace scrivlet::engine
