/*
 * Cuts a text into stretches at line breaks and turns each into sorted runs of line references,
 * spilled to scratch files or, when a single stretch and run hold the whole text, left in memory.
 * `cut_stretches` gives the boundaries a `RunPhase` is built from; `run` then has the calling
 * thread and its helpers claim stretches through an atomic counter, each thread with its own
 * entries and spill file. Progress, the count of finished threads and the first error are shared
 * under one mutex. Line counts and runs are to be taken after `run` returns, since their getters
 * take no lock.
 */
#include "src/bigtext/line_sort_runs.h"

#include <algorithm>
#include <new>
#include <thread>
#include <tuple>

namespace scrivlet::bigtext::detail {
namespace {

// An 11-byte line gets bytes 0 to 7 in `key0`, and its last three bytes followed by five zeros in
// `key1`. The test against 8 keeps the unsigned `length - 8` from wrapping.
Entry make_entry(std::string_view text, std::uint64_t offset, std::uint64_t length, std::uint64_t local)
{
    const char* bytes = text.data() + offset;
    return Entry{
        big_endian_key(bytes, length), length > 8 ? big_endian_key(bytes + 8, length - 8) : 0, offset, length, local};
}

// Loads the 16 bytes from `depth` on, padded with zeros: a 20-byte line at depth 16 gives four
// bytes in the first key and 0 in the second.
std::pair<std::uint64_t, std::uint64_t> keys_at(std::string_view text, const Entry& entry, std::uint64_t depth)
{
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
    // Entries from `first` up to but not including `last` agree in their first `depth` bytes and
    // hold the keys loaded from there. A list of tasks replaces recursion, so long equal lines
    // don't deepen the call stack.
    struct Task {
        std::size_t first;
        std::size_t last;
        std::uint64_t depth;
    };
    const auto by_keys = [](const Entry& a, const Entry& b) {
        return a.key0 != b.key0 ? a.key0 < b.key0 : a.key1 < b.key1;
    };
    const auto by_length = [](const Entry& a, const Entry& b) {
        return a.length != b.length ? a.length < b.length : a.local < b.local;
    };
    std::vector<Task> tasks{{0, entries.size(), 0}};
    while (!tasks.empty()) {
        const Task task = tasks.back();
        tasks.pop_back();
        const auto begin = entries.begin();
        std::sort(begin + task.first, begin + task.last, by_keys);
        for (std::size_t group = task.first; group < task.last;) {
            std::size_t end = group + 1;
            // The range is sorted, so an entry that the group's first doesn't precede has the same
            // two keys.
            while (end < task.last && !by_keys(entries[group], entries[end]))
                ++end;
            if (end - group > 1) {
                const std::uint64_t next_depth = task.depth + 16;
                // Zero padding makes "ab" and "ab" plus a zero byte tie, so equal keys don't mean
                // equal lines. Lines that end by `next_depth` are settled by length, then
                // position; the longer ones follow them. The partition may shuffle entries, which
                // does no harm because `local` decides between equal lines in the end.
                const auto longer =
                    std::partition(begin + group, begin + end, [&](const Entry& e) { return e.length <= next_depth; });
                std::sort(begin + group, longer, by_length);
                for (auto it = longer; it != begin + end; ++it)
                    std::tie(it->key0, it->key1) = keys_at(text, *it, next_depth);
                if (end - static_cast<std::size_t>(longer - begin) > 1)
                    tasks.push_back({static_cast<std::size_t>(longer - begin), end, next_depth});
            }
            group = end;
        }
    }
}

// Greatest first, equal lines still in text order: the ascending order
// turned round, and each group of equal lines turned back.
void reverse_entries(std::string_view text, std::vector<Entry>& entries)
{
    std::reverse(entries.begin(), entries.end());
    for (std::size_t group = 0; group < entries.size();) {
        std::size_t end = group + 1;
        while (end < entries.size() && bytes_of(text, entries[end]) == bytes_of(text, entries[group]))
            ++end;
        std::reverse(
            entries.begin() + static_cast<std::ptrdiff_t>(group), entries.begin() + static_cast<std::ptrdiff_t>(end));
        group = end;
    }
}

} // namespace

std::string_view bytes_of(std::string_view text, const Entry& entry)
{
    return text.substr(static_cast<std::size_t>(entry.offset), static_cast<std::size_t>(entry.length));
}

// With a start at 1000 and `bytes` 4096 the search begins at 5096; an LF at 5100 makes 5101 the
// next start. A line that runs on past the target stretches the piece, so `bytes` is no upper
// limit. The result holds at least `first` and the text's size, which gives `RunPhase` one stretch
// even for an empty text.
SortResult<std::vector<std::uint64_t>> cut_stretches(
    const TextSource& text, std::uint64_t first, std::uint64_t bytes, LineBreaks breaks)
{
    const std::uint64_t size = text.size();
    std::vector<std::uint64_t> starts{first};
    std::string buffer;
    while (true) {
        std::optional<std::uint64_t> next;
        for (std::uint64_t from = starts.back() + bytes; from < size && !next;) {
            const std::uint64_t scan = std::min<std::uint64_t>(scan_piece, size - from);
            // One byte more: the LF that may follow a CR.
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(scan + 1, size - from));
            auto piece = text.read(from, take, buffer);
            if (!piece)
                return tl::unexpected(piece.error());
            if (piece->size() != take)
                return fail(SortFailure::Truncated);
            LineCutter cutter(*piece, breaks);
            const auto [stop, after] = cutter.cut(0);
            // A break that starts in the extra byte is left to the next piece, where the byte
            // after it can be seen too. A CR in the last scanned byte counts here, and its LF is
            // stepped over with it.
            if (stop < scan)
                next = from + after;
            from += scan;
        }
        // A break at the very end starts no further stretch, so the last one isn't empty when
        // others come before it.
        if (!next || *next >= size)
            break;
        starts.push_back(*next);
    }
    starts.push_back(size);
    return starts;
}

SortResult<void> RunPhase::run()
{
    {
        // The inner block ends by joining the helpers, which is why `error_` can be read below
        // without the mutex.
        std::vector<std::jthread> helpers;
        for (unsigned i = 1; i < context_.plan.threads; ++i)
            helpers.emplace_back([this] { work(false); });
        work(true);
        report_until_done();
    }
    if (error_)
        return tl::unexpected(*error_);
    return {};
}

std::uint64_t RunPhase::line_count() const
{
    std::uint64_t total = 0;
    for (const auto count : line_counts_)
        total += count;
    return total;
}

// Runs of one stretch share a base because `local` counts through the whole stretch: with 3 and 2
// lines in two stretches, the bases are 0 and 3. The runs are moved out, so call it once.
std::vector<Run> RunPhase::runs_in_order()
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

void RunPhase::work(bool calling)
{
    std::vector<Entry> entries;
    std::string buffer;
    std::shared_ptr<SpillFile> spill;
    try {
        entries.reserve(context_.plan.lines_per_run);
    } catch (const std::bad_alloc&) {
        // No early return here: each worker has to reach the `++finished_` at the end, or
        // `report_until_done` would wait forever.
        stop(SortError{SortFailure::NoMemory, {}});
    }
    while (!stopped()) {
        const std::size_t index = next_.fetch_add(1);
        if (index >= runs_.size())
            break;
        if (auto done = sort_stretch(index, entries, buffer, spill); !done)
            stop(done.error());
        // A text kept as one run is read again while it is visited.
        if (!in_memory_)
            context_.text.done_with(starts_[index], starts_[index + 1] - starts_[index]);
        {
            std::lock_guard lock(mutex_);
            bytes_done_ += starts_[index + 1] - starts_[index];
        }
        changed_.notify_all();
        // Progress is reported from the calling thread alone, here and in `report_until_done`.
        if (calling)
            report(bytes_done());
    }
    if (spill) {
        // Runs are read back through the file descriptor, so records still in the buffer have to
        // be written before the merge.
        if (auto flushed = spill->flush(); !flushed)
            stop(flushed.error());
    }
    std::lock_guard lock(mutex_);
    ++finished_;
    changed_.notify_all();
}

SortResult<void> RunPhase::sort_stretch(
    std::size_t index, std::vector<Entry>& entries, std::string& buffer, std::shared_ptr<SpillFile>& spill)
{
    if (context_.options.stop.stop_requested())
        return cancelled();
    const std::uint64_t start = starts_[index];
    auto read = context_.text.read(start, static_cast<std::size_t>(starts_[index + 1] - start), buffer);
    if (!read)
        return tl::unexpected(read.error());
    if (read->size() != starts_[index + 1] - start)
        return fail(SortFailure::Truncated);
    const std::string_view text = *read;
    LineCutter cutter(text, context_.options.breaks);
    std::uint64_t local = 0;
    entries.clear();
    for (std::uint64_t at = 0; at < text.size();) {
        const auto [stop, next] = cutter.cut(at);
        entries.push_back(make_entry(text, at, stop - at, local++));
        at = next;
        // A run that fills up exactly at the stretch's end isn't spilled here, so a one-stretch
        // text of exactly `lines_per_run` lines can still stay in memory.
        if (entries.size() == context_.plan.lines_per_run && at < text.size()) {
            if (auto spilled = spill_run(index, text, entries, spill); !spilled)
                return spilled;
        }
    }
    // Counts lines before `unique` drops duplicates, so later stretches keep their true line
    // numbers.
    line_counts_[index] = local;
    if (runs_.size() == 1 && runs_[0].empty()) {
        sort_run(text, entries);
        in_memory_ = std::move(entries);
        in_memory_text_ = text;
        // The buffer belongs to `work` and would die with it. Moving a short string can relocate
        // its characters, so the view is taken again; the entries hold offsets and stay valid.
        if (!context_.text.in_memory()) {
            in_memory_buffer_ = std::move(buffer);
            in_memory_text_ = in_memory_buffer_;
        }
        return {};
    }
    return entries.empty() ? SortResult<void>() : spill_run(index, text, entries, spill);
}

void RunPhase::sort_run(std::string_view text, std::vector<Entry>& entries) const
{
    sort_entries(text, entries);
    if (context_.options.descending)
        reverse_entries(text, entries);
}

// Sorts the entries, appends them to this thread's spill file, created at its first run, and
// clears them for the next run while keeping their capacity.
SortResult<void> RunPhase::spill_run(
    std::size_t index, std::string_view text, std::vector<Entry>& entries, std::shared_ptr<SpillFile>& spill)
{
    sort_run(text, entries);
    if (context_.options.stop.stop_requested())
        return cancelled();
    if (!spill) {
        auto created = SpillFile::create(context_.options.scratch_folder, context_.accounting);
        if (!created)
            return tl::unexpected(created.error());
        spill = std::move(*created);
    }
    // `size` includes bytes still in the buffer, so this is where the run's first record will lie
    // once flushed.
    const std::uint64_t offset = spill->size();
    const Entry* last = nullptr;
    // Sorted lines lie all over the stretch: ask for the bytes of the
    // lines a little ahead before they are copied.
    constexpr std::size_t ahead = 16;
    for (std::size_t i = 0; i < std::min(ahead, entries.size()); ++i)
        __builtin_prefetch(text.data() + entries[i].offset);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        // A spill's writes may wait on a busy disk; a cancel need not.
        if (i % stop_lines == 0 && context_.options.stop.stop_requested())
            return cancelled();
        if (i + ahead < entries.size())
            __builtin_prefetch(text.data() + entries[i + ahead].offset);
        const std::string_view line = bytes_of(text, entry);
        // Equal lines are neighbours after sorting, so comparing with the last line written is
        // enough within a run; duplicates across runs are left to the merge.
        if (context_.unique && last != nullptr && bytes_of(text, *last) == line)
            continue;
        last = &entry;
        if (auto wrote = spill->append(entry.local, entry.length, starts_[index] + entry.offset, line); !wrote)
            return wrote;
    }
    // The base stays 0 until `runs_in_order`, as earlier stretches may not have been counted yet.
    runs_[index].push_back(Run{spill, offset, spill->size() - offset, 0});
    entries.clear();
    return {};
}

std::uint64_t RunPhase::bytes_done()
{
    std::lock_guard lock(mutex_);
    return bytes_done_;
}

void RunPhase::report(std::uint64_t done) const
{
    if (!context_.options.progress)
        return;
    // This phase fills the first half of the progress: 3 of 4 MiB done gives 0.375. The minimum of
    // 1 avoids dividing by zero for an empty text.
    const double total = static_cast<double>(std::max<std::uint64_t>(1, starts_.back() - starts_.front()));
    context_.options.progress(0.5F * static_cast<float>(static_cast<double>(done) / total));
}

void RunPhase::report_until_done()
{
    std::unique_lock lock(mutex_);
    while (finished_ < context_.plan.threads) {
        const std::uint64_t reported = bytes_done_;
        // The callback runs without the mutex so workers aren't held up. Bytes finished meanwhile
        // differ from `reported`, so the wait below returns at once instead of missing them.
        lock.unlock();
        report(reported);
        lock.lock();
        changed_.wait(lock, [&] { return finished_ == context_.plan.threads || bytes_done_ != reported; });
    }
    // Workers that finished before the first look still count as done.
    const std::uint64_t done = bytes_done_;
    lock.unlock();
    report(done);
}

bool RunPhase::stopped()
{
    std::lock_guard lock(mutex_);
    return error_.has_value();
}

void RunPhase::stop(SortError error)
{
    std::lock_guard lock(mutex_);
    // The first error is kept; later ones, often just its consequences, don't replace it.
    if (!error_)
        error_ = error;
}

} // namespace scrivlet::bigtext::detail
