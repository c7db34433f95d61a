// External merge sort of the lines of a text, as in the classic two-phase
// sort of files larger than memory: threads cut the text into stretches,
// sort each stretch's line references in memory (a 16-byte key decides most
// comparisons without touching the text) and spill the sorted lines as runs
// to unnamed scratch files; the runs are then merged from their fronts with
// a heap, in passes of at most `max_fan_in` runs. Memory: one stretch's
// references per thread plus one read buffer per merged run. Covered by
// tests/io/large_file/line_sorter_test.cpp and ops_test.cpp.

#include "src/io/large_file/line_sorter.h"
#include "src/util/spill_record.h"

#include "src/platform/positioned_io.h"
#include "src/platform/temp_file.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <span>
#include <thread>
#include <tuple>
#include <vector>

namespace scrivlet::large_file {
namespace {

constexpr std::uint64_t max_stretch_bytes = 8ULL << 20;
constexpr std::uint64_t min_stretch_bytes = 4096;
constexpr std::size_t max_fan_in = 256;
constexpr std::size_t min_merge_buffer = 64 << 10;
constexpr std::size_t max_merge_buffer = 4 << 20;
constexpr std::size_t spill_buffer = 1 << 20;
constexpr std::size_t record_header = 16;
constexpr std::uint64_t progress_lines = 1 << 16;
constexpr std::uint64_t cancel_lines = 256;

// Packs up to 8 bytes so that comparing the numbers gives the same order as comparing the bytes:
// on a little-endian machine the swap puts the first byte highest. Missing bytes count as zero, so
// "ab" gives 0x6162000000000000. A line and the same line followed by zero bytes can therefore
// have equal keys, and callers must settle such ties by length.
std::uint64_t big_endian_key(const char* bytes, std::uint64_t available)
{
    std::uint64_t key = 0;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(available, 8));
    std::memcpy(&key, bytes, take);
    return __builtin_bswap64(key);
}

// Byte order, a line before every longer line it begins.
int compare_lines(std::string_view a, std::string_view b, std::size_t skip = 0)
{
    // The first `skip` bytes must already be known to be equal. memcmp compares unsigned bytes,
    // the same order the keys give.
    const std::size_t common = std::min(a.size(), b.size());
    if (common > skip) {
        if (const int order = std::memcmp(a.data() + skip, b.data() + skip, common - skip); order != 0)
            return order;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Reference to one line, 40 bytes. The keys hold the 16 bytes at the depth sort_entries has
// reached, so once a tie has made it load deeper bytes they no longer describe the line's
// beginning.
struct Entry {
    std::uint64_t key0 = 0;
    std::uint64_t key1 = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t local = 0; // line number within its stretch
};

Entry make_entry(std::string_view text, std::uint64_t offset, std::uint64_t length, std::uint64_t local)
{
    const char* bytes = text.data() + offset;
    // The second key is loaded only for lines longer than 8 bytes, since `length - 8` would wrap
    // around for shorter ones.
    return Entry{big_endian_key(bytes, length), length > 8 ? big_endian_key(bytes + 8, length - 8) : 0, offset,
                 length, local};
}

std::pair<std::uint64_t, std::uint64_t> keys_at(std::string_view text, const Entry& entry, std::uint64_t depth)
{
    // Keeps `length - depth` from wrapping around when the line ends before `depth`.
    if (entry.length <= depth)
        return {0, 0};
    const char* bytes = text.data() + entry.offset + depth;
    const std::uint64_t rest = entry.length - depth;
    return {big_endian_key(bytes, rest), rest > 8 ? big_endian_key(bytes + 8, rest - 8) : 0};
}

// Sorts entries by their lines' bytes, then by position: a multikey sort
// that orders by 16 bytes held in the entries and, for entries that tie,
// loads the next 16 bytes and goes on, so the text is touched only for
// lines that share a beginning. Lines that end within the bytes compared
// tie only with lines they begin, and go first, shortest first.
void sort_entries(std::string_view text, std::vector<Entry>& entries)
{
    // A range of entries that agree in their first `depth` bytes and still have to be ordered by
    // what follows. Tasks wait in a vector instead of in recursive calls, so lines that share
    // megabytes do not deepen the call stack.
    struct Task {
        std::size_t first;
        std::size_t last;
        std::uint64_t depth;
    };
    const auto by_keys = [](const Entry& a, const Entry& b) {
        return a.key0 != b.key0 ? a.key0 < b.key0 : a.key1 < b.key1;
    };
    // Meant for lines with equal keys that end within them, where the shorter is a beginning of
    // the longer. The offset puts equal lines in text order, which std::sort does not keep by
    // itself.
    const auto by_length = [](const Entry& a, const Entry& b) {
        return a.length != b.length ? a.length < b.length : a.offset < b.offset;
    };
    std::vector<Task> tasks{{0, entries.size(), 0}};
    while (!tasks.empty()) {
        const Task task = tasks.back();
        tasks.pop_back();
        const auto begin = entries.begin();
        std::sort(begin + task.first, begin + task.last, by_keys);
        for (std::size_t group = task.first; group < task.last;) {
            std::size_t end = group + 1;
            // The range is sorted, so an entry that is not greater than the group's first one
            // equals it in both keys.
            while (end < task.last && !by_keys(entries[group], entries[end]))
                ++end;
            if (end - group > 1) {
                const std::uint64_t next_depth = task.depth + 16;
                // No further bytes can separate lines that end within the loaded ones. At depth 0,
                // "abc" and "abc" followed by 13 zero bytes have the same keys and both fit in 16
                // bytes, so length decides. They go before the longer lines of the group, which
                // begin with them.
                const auto longer = std::partition(begin + group, begin + end,
                                                   [&](const Entry& e) { return e.length <= next_depth; });
                std::sort(begin + group, longer, by_length);
                for (auto it = longer; it != begin + end; ++it)
                    std::tie(it->key0, it->key1) = keys_at(text, *it, next_depth);
                // A single longer line is already in its place behind the shorter ones. Each new
                // task starts 16 bytes deeper and holds only lines longer than that, so the loop
                // ends.
                if (end - static_cast<std::size_t>(longer - begin) > 1)
                    tasks.push_back({static_cast<std::size_t>(longer - begin), end, next_depth});
            }
            group = end;
        }
    }
}

// An unnamed scratch file written through a buffer: records of a line
// number, a length and the line's bytes, runs one after another.
class SpillFile {
public:
    static Result<std::shared_ptr<SpillFile>> create(const std::filesystem::path& folder)
    {
        // When the given folder cannot hold the file, the platform's default place is tried, and
        // an error is returned only if that fails too.
        auto fd = platform::create_anonymous_file(folder);
        if (!fd && !folder.empty())
            fd = platform::create_anonymous_file();
        if (!fd)
            return tl::unexpected(system_error(fd.error()));
        auto file = std::make_shared<SpillFile>();
        file->fd_ = std::move(*fd);
        file->buffer_.reserve(spill_buffer);
        return file;
    }

    int fd() const { return fd_.get(); }
    // Includes the bytes still in the buffer, so spill_run can take run offsets from it without
    // flushing between runs.
    std::uint64_t size() const { return written_ + buffer_.size(); }

    Result<void> append(std::uint64_t number, std::string_view line)
    {
        char header[record_header];
        put_u64(header, number);
        put_u64(header + 8, line.size());
        if (auto wrote = write({header, record_header}); !wrote)
            return wrote;
        return write(line);
    }

    // Needed before a run is read back, because RunReader reads through the descriptor and sees
    // nothing of the buffer. After a failure the buffer and `written_` are as before.
    Result<void> flush()
    {
        if (auto wrote = platform::write_all_at(fd_.get(), written_, buffer_); !wrote)
            return tl::unexpected(system_error(wrote.error()));
        written_ += buffer_.size();
        buffer_.clear();
        return {};
    }

private:
    Result<void> write(std::string_view bytes)
    {
        // Bytes leave in the order they were appended: the buffer goes out before a piece too big
        // for it is written directly. A 3 MiB line first pushes out its own 16-byte header and
        // then goes straight to the file.
        if (buffer_.size() + bytes.size() > spill_buffer) {
            if (auto flushed = flush(); !flushed)
                return flushed;
            if (bytes.size() > spill_buffer) {
                if (auto wrote = platform::write_all_at(fd_.get(), written_, bytes); !wrote)
                    return tl::unexpected(system_error(wrote.error()));
                written_ += bytes.size();
                return {};
            }
        }
        buffer_.append(bytes);
        return {};
    }

    platform::UniqueFd fd_;
    std::uint64_t written_ = 0;
    std::string buffer_;
};

// A sorted run: a stretch of a spill file, whose line numbers are counted
// from `base`.
struct Run {
    // Shared, since all runs a thread spills lie in one file, which must stay open until the last
    // of them has been read.
    std::shared_ptr<SpillFile> file;
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    std::uint64_t base = 0;
};

// Reads a run's records from the front through a buffer.
class RunReader {
public:
    RunReader(Run run, std::size_t buffer_size) : run_(std::move(run)) { buffer_.resize(buffer_size); }

    // A view into the buffer, valid until next() is called again.
    std::string_view line() const { return line_; }
    std::uint64_t number() const { return number_; }
    // The line's first eight bytes as a number: most comparisons end here.
    std::uint64_t key() const { return key_; }

    // Moves to the next record; false after the last.
    Result<bool> next()
    {
        // The record handed out last is passed over only now, so that line() stays usable between
        // two calls.
        position_ += consumed_;
        consumed_ = 0;
        // An exhausted buffer alone is not the end, because more of the run may still have to be
        // fetched; both conditions must hold.
        if (read_ == run_.bytes && position_ == fill_)
            return false;
        if (auto ready = ensure(record_header); !ready)
            return tl::unexpected(ready.error());
        number_ = get_u64(buffer_.data() + position_) + run_.base;
        const std::uint64_t length = get_u64(buffer_.data() + position_ + 8);
        // Asks for header and body together, counted from the same position. This can move or
        // reallocate the buffer, so the view of the line is formed only afterwards.
        if (auto ready = ensure(record_header + length); !ready)
            return tl::unexpected(ready.error());
        line_ = std::string_view(buffer_.data() + position_ + record_header, static_cast<std::size_t>(length));
        key_ = big_endian_key(line_.data(), length);
        consumed_ = record_header + static_cast<std::size_t>(length);
        return true;
    }

private:
    // At least `wanted` unread bytes in the buffer, reading more as needed.
    Result<void> ensure(std::uint64_t wanted)
    {
        if (fill_ - position_ >= wanted)
            return {};
        // Unread bytes move to the front to make room behind them. A record longer than the buffer
        // enlarges it, and it keeps that size for the rest of the run.
        std::memmove(buffer_.data(), buffer_.data() + position_, fill_ - position_);
        fill_ -= position_;
        position_ = 0;
        if (buffer_.size() < wanted)
            buffer_.resize(static_cast<std::size_t>(wanted));
        while (fill_ < wanted) {
            // Stops at the run's end, as another run may follow in the same file. The buffer has
            // room for `wanted` bytes here, so zero means that the run ended inside a record.
            const std::uint64_t take = std::min<std::uint64_t>(buffer_.size() - fill_, run_.bytes - read_);
            if (take == 0)
                return fail("读取排序临时文件失败", "truncated run");
            const auto got = platform::read_at(run_.file->fd(), run_.offset + read_,
                                               std::span(buffer_.data() + fill_, static_cast<std::size_t>(take)));
            if (!got)
                return tl::unexpected(system_error(got.error()));
            if (*got == 0)
                return fail("读取排序临时文件失败", "unexpected end");
            fill_ += *got;
            read_ += *got;
        }
        return {};
    }

    Run run_;
    std::vector<char> buffer_;
    // The bytes from `position_` up to `fill_` are fetched but not yet passed over, and `read_`
    // counts what has been fetched from the run so far.
    std::size_t position_ = 0;
    std::size_t fill_ = 0;
    std::size_t consumed_ = 0;
    std::uint64_t read_ = 0;
    std::string_view line_;
    std::uint64_t number_ = 0;
    std::uint64_t key_ = 0;
};

// Merges `runs` (in text order) and hands every line to `visit`; equal lines
// leave in run order, which is text order.
Result<void> merge_runs(std::vector<Run> runs, std::size_t buffer_size, const CancelFlag* cancel,
                        const SortedLineVisitor& visit)
{
    std::vector<RunReader> readers;
    readers.reserve(runs.size());
    for (auto& run : runs)
        readers.emplace_back(std::move(run), buffer_size);
    // A priority_queue keeps its greatest element on top, so the comparison is reversed to bring
    // out the smallest line. Equal keys mean that the first 8 bytes, or all bytes of a shorter
    // line, agree and can be skipped. Of two equal lines the one from the higher run index counts
    // as later, which needs `runs` to be in text order.
    const auto later = [&](std::size_t a, std::size_t b) {
        if (readers[a].key() != readers[b].key())
            return readers[a].key() > readers[b].key();
        const int order = compare_lines(readers[a].line(), readers[b].line(),
                                        std::min<std::size_t>({readers[a].line().size(), readers[b].line().size(), 8}));
        return order != 0 ? order > 0 : a > b;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heads(later);
    for (std::size_t i = 0; i < readers.size(); ++i) {
        auto ready = readers[i].next();
        if (!ready)
            return tl::unexpected(ready.error());
        if (*ready)
            heads.push(i);
    }
    std::uint64_t visited = 0;
    while (!heads.empty()) {
        if (++visited % cancel_lines == 0 && is_cancelled(cancel))
            return fail(cancelled_text);
        const std::size_t i = heads.top();
        // The reader leaves the heap before it advances: next() changes the key and line that the
        // heap compares, and doing so to an element still inside would break the heap's order.
        heads.pop();
        // The view goes stale when this reader advances below, so `visit` has to finish with the
        // bytes or copy them before it returns.
        if (auto visited_line = visit(readers[i].line(), readers[i].number()); !visited_line)
            return visited_line;
        auto more = readers[i].next();
        if (!more)
            return tl::unexpected(more.error());
        if (*more)
            heads.push(i);
    }
    return {};
}

// How the budget is shared out.
struct Plan {
    unsigned threads = 1;
    std::uint64_t stretch_bytes = max_stretch_bytes;
    std::size_t lines_per_run = 0;
    std::size_t fan_in = max_fan_in;
    std::uint64_t merge_memory = 0;
};

// Example for 256 MiB and 4 threads: each thread's share is 32 MiB. Half of that, 16 MiB, is
// limited to stretches of 8 MiB and allows 16 MiB / 40 = 419430 references per run. The merging
// half, 128 MiB, would hold 2048 buffers of 64 KiB, so the fan-in is limited to 256.
Plan make_plan(const LineSortOptions& options, std::uint64_t text_size)
{
    Plan plan;
    plan.threads = std::clamp(options.threads, 1U, 8U);
    // Half the budget for the threads' references, half for merging.
    const std::uint64_t per_thread = options.memory_bytes / 2 / plan.threads;
    plan.stretch_bytes = std::clamp<std::uint64_t>(per_thread / 2, min_stretch_bytes, max_stretch_bytes);
    plan.lines_per_run = static_cast<std::size_t>(std::max<std::uint64_t>(2, per_thread / 2 / sizeof(Entry)));
    plan.merge_memory = options.memory_bytes / 2;
    // The lower limits win over the budget: even with a budget of 0 a merge takes two runs at a
    // time, each with a 64 KiB buffer.
    plan.fan_in = static_cast<std::size_t>(std::clamp<std::uint64_t>(plan.merge_memory / min_merge_buffer, 2, max_fan_in));
    // Fewer threads than stretches is pointless.
    const std::uint64_t stretches = std::max<std::uint64_t>(1, text_size / plan.stretch_bytes);
    // Done last, so the shares worked out above do not grow when threads drop out. A text of 20
    // MiB in stretches of 8 MiB gives 20 / 8 = 2, and 4 threads become 2.
    plan.threads = static_cast<unsigned>(std::min<std::uint64_t>(plan.threads, stretches));
    return plan;
}

// Stretch boundaries: every `bytes` bytes, moved on to the next line start.
std::vector<std::uint64_t> cut_stretches(std::string_view text, std::uint64_t bytes)
{
    // Neighbouring entries bound one stretch. For "ab\ncdef\ngh" and 4 bytes, the search from
    // offset 4 finds the line feed at 7, so the result is 0, 8, 10. A line longer than `bytes`
    // makes its stretch larger instead of being split.
    std::vector<std::uint64_t> starts{0};
    while (true) {
        const std::uint64_t nominal = starts.back() + bytes;
        if (nominal >= text.size())
            break;
        const void* feed = std::memchr(text.data() + nominal, '\n', text.size() - nominal);
        if (feed == nullptr)
            break;
        const auto next = static_cast<std::uint64_t>(static_cast<const char*>(feed) - text.data()) + 1;
        // A line feed that ends the text starts no further stretch, which would be empty.
        if (next >= text.size())
            break;
        starts.push_back(next);
    }
    starts.push_back(text.size());
    return starts;
}

// The run phase: threads take stretches in turn, sort them in runs and spill
// them, or keep them in memory when the whole text is one run.
class RunPhase {
public:
    // Holds references to `options` and `plan`, which must outlive this object. `starts_` has to
    // stay declared before `runs_` and `line_counts_`, because their sizes are taken from it.
    RunPhase(std::string_view text, const LineSortOptions& options, const Plan& plan)
        : text_(text), options_(options), plan_(plan), starts_(cut_stretches(text, plan.stretch_bytes)),
          runs_(starts_.size() - 1), line_counts_(starts_.size() - 1, 0)
    {
    }

    Result<void> run()
    {
        std::vector<std::jthread> helpers;
        for (unsigned i = 1; i < plan_.threads; ++i)
            helpers.emplace_back([this] { work(); });
        // The calling thread sorts stretches like the helpers and only then turns to reporting, so
        // the progress callback runs on no other thread.
        work();
        report_until_done();
        // Joins the helpers, after which the error and the results can be read without the mutex.
        helpers.clear();
        if (error_)
            return tl::unexpected(*error_);
        return {};
    }

    std::size_t stretch_count() const { return runs_.size(); }
    // Complete only after run() has succeeded, because a stretch's count is set once all its lines
    // have been cut.
    std::uint64_t line_count() const
    {
        std::uint64_t total = 0;
        for (const auto count : line_counts_)
            total += count;
        return total;
    }
    // Every run in text order, with line numbers counted from the text's start.
    std::vector<Run> runs_in_order()
    {
        std::vector<Run> all;
        std::uint64_t base = 0;
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            for (Run& run : runs_[i]) {
                run.base = base;
                all.push_back(std::move(run));
            }
            base += line_counts_[i];
        }
        return all;
    }
    // The sorted lines when the text was a single run kept in memory.
    const std::optional<std::vector<Entry>>& in_memory() const { return in_memory_; }

private:
    void work()
    {
        // Kept from stretch to stretch: the storage for references is reused, and all the runs
        // this thread spills go to one file, created at the first spill.
        std::vector<Entry> entries;
        entries.reserve(plan_.lines_per_run);
        std::shared_ptr<SpillFile> spill;
        while (true) {
            // The atomic counter gives each stretch to exactly one thread. An error from another
            // thread is noticed here, before a new stretch is begun, and does not interrupt one
            // under way.
            const std::size_t index = next_.fetch_add(1);
            if (index >= runs_.size() || stopped())
                break;
            if (auto done = sort_stretch(index, entries, spill); !done)
                stop(done.error());
            if (options_.done_with)
                options_.done_with(starts_[index], starts_[index + 1] - starts_[index]);
            {
                // Changed under the mutex so that report_until_done cannot miss it between testing
                // its condition and going to sleep.
                std::lock_guard lock(mutex_);
                bytes_done_ += starts_[index + 1] - starts_[index];
            }
            changed_.notify_all();
        }
        // The last records may still be in the buffer, and they must reach the file before this
        // thread counts as finished.
        if (spill) {
            if (auto flushed = spill->flush(); !flushed)
                stop(flushed.error());
        }
        std::lock_guard lock(mutex_);
        ++finished_;
        changed_.notify_all();
    }

    Result<void> sort_stretch(std::size_t index, std::vector<Entry>& entries, std::shared_ptr<SpillFile>& spill)
    {
        if (is_cancelled(options_.cancel))
            return fail(cancelled_text);
        const std::uint64_t end = starts_[index + 1];
        std::uint64_t start = starts_[index];
        std::uint64_t local = 0;
        entries.clear();
        while (start < end) {
            const void* feed = std::memchr(text_.data() + start, '\n', end - start);
            const std::uint64_t stop = feed != nullptr
                                           ? static_cast<std::uint64_t>(static_cast<const char*>(feed) - text_.data())
                                           : end;
            entries.push_back(make_entry(text_, start, stop - start, local++));
            // Without a line feed `stop` equals `end`, so `start` passes `end` and the loop
            // finishes.
            start = stop + 1;
            // A full batch is spilled only if more lines follow. A text of one stretch with
            // exactly `lines_per_run` lines therefore still stays in memory.
            if (entries.size() == plan_.lines_per_run && start < end) {
                if (auto spilled = spill_run(index, entries, spill); !spilled)
                    return spilled;
            }
        }
        line_counts_[index] = local;
        // Holds only if the text is one stretch and no batch of it was spilled; then no scratch
        // file is made at all.
        if (runs_.size() == 1 && runs_[0].empty()) {
            sort_entries(text_, entries);
            in_memory_ = std::move(entries);
            return {};
        }
        return entries.empty() ? Result<void>() : spill_run(index, entries, spill);
    }

    Result<void> spill_run(std::size_t index, std::vector<Entry>& entries, std::shared_ptr<SpillFile>& spill)
    {
        sort_entries(text_, entries);
        // Sorting a large batch takes time, so cancellation is looked at again before anything is
        // written.
        if (is_cancelled(options_.cancel))
            return fail(cancelled_text);
        if (!spill) {
            auto created = SpillFile::create(options_.scratch_folder);
            if (!created)
                return tl::unexpected(created.error());
            spill = std::move(*created);
        }
        const std::uint64_t offset = spill->size();
        for (const Entry& entry : entries) {
            if (auto wrote = spill->append(entry.local, text_.substr(entry.offset, entry.length)); !wrote)
                return wrote;
        }
        // The base stays 0 here, as the line counts of earlier stretches may not be known yet;
        // runs_in_order fills it in.
        runs_[index].push_back(Run{spill, offset, spill->size() - offset, 0});
        entries.clear();
        return {};
    }

    void report_until_done()
    {
        std::unique_lock lock(mutex_);
        while (finished_ < plan_.threads) {
            // Noted before the mutex is released for the callback. If a stretch is finished while
            // the callback runs, the count differs from this value and the wait below returns at
            // once.
            const std::uint64_t reported = bytes_done_;
            if (options_.progress) {
                lock.unlock();
                options_.progress(0.5F * static_cast<float>(static_cast<double>(reported) /
                                                            static_cast<double>(text_.size())));
                lock.lock();
            }
            changed_.wait(lock, [&] { return finished_ == plan_.threads || bytes_done_ != reported; });
        }
    }

    bool stopped()
    {
        std::lock_guard lock(mutex_);
        return error_.has_value();
    }

    void stop(Error error)
    {
        std::lock_guard lock(mutex_);
        // The first error is the one run() returns; later ones are dropped.
        if (!error_)
            error_ = std::move(error);
    }

    std::string_view text_;
    const LineSortOptions& options_;
    const Plan& plan_;
    std::vector<std::uint64_t> starts_;
    std::vector<std::vector<Run>> runs_; // per stretch, each written by one thread
    std::vector<std::uint64_t> line_counts_;
    std::optional<std::vector<Entry>> in_memory_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t bytes_done_ = 0;
    unsigned finished_ = 0;
    std::optional<Error> error_;
};

// Merges runs in groups until at most `plan.fan_in` remain.
Result<std::vector<Run>> reduce_runs(std::vector<Run> runs, const LineSortOptions& options, const Plan& plan)
{
    while (runs.size() > plan.fan_in) {
        std::vector<Run> merged;
        // Example: 128 MiB shared by 256 readers gives each a buffer of 512 KiB.
        const std::size_t buffer = std::clamp<std::size_t>(plan.merge_memory / plan.fan_in, min_merge_buffer,
                                                           max_merge_buffer);
        // Groups consist of neighbouring runs, so the merged runs are again in text order and ties
        // can still be settled by index. With a fan-in of 256, 600 runs form groups of 256, 256
        // and 88 and leave three runs.
        for (std::size_t first = 0; first < runs.size(); first += plan.fan_in) {
            const std::size_t last = std::min(runs.size(), first + plan.fan_in);
            std::vector<Run> group(std::make_move_iterator(runs.begin() + first),
                                   std::make_move_iterator(runs.begin() + last));
            auto spill = SpillFile::create(options.scratch_folder);
            if (!spill)
                return tl::unexpected(spill.error());
            auto into_spill = [&](std::string_view line, std::uint64_t number) {
                return (*spill)->append(number, line);
            };
            if (auto done = merge_runs(std::move(group), buffer, options.cancel, into_spill); !done)
                return tl::unexpected(done.error());
            if (auto flushed = (*spill)->flush(); !flushed)
                return tl::unexpected(flushed.error());
            // The numbers written already include the base of the run they came from, so adding
            // another would count it twice.
            merged.push_back(Run{*spill, 0, (*spill)->size(), 0});
        }
        runs = std::move(merged);
    }
    return runs;
}

} // namespace

void for_each_line(std::string_view text, const std::function<bool(const LineRef&)>& visit)
{
    // For "a\n\nb\n" the visits are offset 0 length 1, offset 2 length 0 and offset 3 length 1,
    // numbered 0, 1 and 2. After the last line feed `start` equals the size and the loop ends.
    std::uint64_t start = 0;
    std::uint64_t line = 0;
    while (start < text.size()) {
        const void* feed = std::memchr(text.data() + start, '\n', text.size() - start);
        const std::uint64_t end = feed != nullptr ? static_cast<std::uint64_t>(static_cast<const char*>(feed) - text.data())
                                                  : text.size();
        if (!visit(LineRef{start, end - start, line++}))
            return;
        start = end + 1;
    }
}

Result<std::uint64_t> sort_lines(std::string_view text, const LineSortOptions& options, const SortedLineVisitor& visit)
{
    // Returns before any callback, and keeps the text size that progress is divided by from being
    // zero.
    if (text.empty())
        return 0;
    const Plan plan = make_plan(options, text.size());
    RunPhase phase(text, options, plan);
    if (auto sorted = phase.run(); !sorted)
        return tl::unexpected(sorted.error());
    const std::uint64_t total = phase.line_count();
    std::uint64_t visited = 0;
    // Covers the second half of the progress scale, the run phase having used the first, and
    // serves both the in-memory and the merged path.
    auto counted = [&](std::string_view line, std::uint64_t number) -> Result<void> {
        if (++visited % progress_lines == 0 && options.progress)
            options.progress(0.5F + 0.5F * static_cast<float>(static_cast<double>(visited) / static_cast<double>(total)));
        return visit(line, number);
    };
    if (const auto& entries = phase.in_memory()) {
        for (const Entry& entry : *entries) {
            // Tested before `counted` raises `visited`, so a cancellation is seen even ahead of
            // the first line.
            if (visited % cancel_lines == 0 && is_cancelled(options.cancel))
                return fail(cancelled_text);
            if (auto done = counted(text.substr(entry.offset, entry.length), entry.local); !done)
                return tl::unexpected(done.error());
        }
    } else {
        auto runs = reduce_runs(phase.runs_in_order(), options, plan);
        if (!runs)
            return tl::unexpected(runs.error());
        // Divided by the runs really left, not by the fan-in, so a small final merge gets larger
        // buffers: 128 MiB over 64 runs gives 2 MiB each.
        const std::size_t buffer = std::clamp<std::size_t>(plan.merge_memory / std::max<std::size_t>(1, runs->size()),
                                                           min_merge_buffer, max_merge_buffer);
        if (auto merged = merge_runs(std::move(*runs), buffer, options.cancel, counted); !merged)
            return tl::unexpected(merged.error());
    }
    // `counted` reports only at multiples of 65536 lines, so the end is reported separately.
    if (options.progress)
        options.progress(1.0F);
    return total;
}

} // namespace scrivlet::large_file
