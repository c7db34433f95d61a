/*
 * Merges sorted runs of lines back into one order, in passes that write new spill files and in a
 * last merge that hands lines to a visitor. One heap merge serves both: it pulls from readers,
 * which are either runs on disk or the batches of another merge, and pushes each line into a
 * callback. Failures and stop requests come back as results through every layer. Runs are first
 * reduced to a count that may be open together, then merged for the visitor, with merging threads
 * feeding the calling thread through bounded queues guarded by a mutex.
 */
#include "src/bigtext/line_sort_merge.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace scrivlet::bigtext::detail {
namespace {

// Fewer runs are not worth a merging thread of their own.
constexpr std::size_t min_runs_per_group = 4;

// The order of lines that come out of spill files: bytes carried along
// decide most pairs; two long lines that agree on them are compared in the
// text. A failure to read the text is kept and ends the merge.
class LineOrder {
public:
    LineOrder(const TextSource& text, bool descending) : text_(text), descending_(descending) {}

    // Content only: negative, zero or positive.
    int compare(const SortedLine& a, const SortedLine& b)
    {
        const std::size_t common = std::min(a.bytes.size(), b.bytes.size());
        // The guard keeps memcmp away from the data pointer of an empty view, which may be null.
        int order = common > 0 ? std::memcmp(a.bytes.data(), b.bytes.data(), common) : 0;
        // Carried bytes that agree leave the lengths to decide, so "ab" comes before "abc". Only
        // when both lines are cut short can a difference still hide in the text.
        if (order == 0)
            order = !a.whole() && !b.whole() ? compare_tails(a, b)
                : a.length < b.length        ? -1
                : a.length > b.length        ? 1
                                             : 0;
        // Only the content order is turned round for a descending sort. The number tie-break in
        // before() stays ascending, so equal lines keep their text order both ways.
        return descending_ ? -order : order;
    }

    // Content, then text order.
    bool before(const SortedLine& a, const SortedLine& b)
    {
        const int order = compare(a, b);
        return order != 0 ? order < 0 : a.number < b.number;
    }

    const std::optional<SortError>& error() const { return error_; }

private:
    // Reads on from where the carried bytes end. Starting at a's carried size relies on both cut
    // lines carrying equally many bytes. A failed read returns 0, which is no verdict: the caller
    // must look at error() before it trusts the order.
    int compare_tails(const SortedLine& a, const SortedLine& b)
    {
        const std::uint64_t common = std::min(a.length, b.length);
        for (std::uint64_t at = a.bytes.size(); at < common && !error_;) {
            // A text in memory is compared in one go; a read one in pieces.
            const std::uint64_t most = text_.in_memory() ? common - at : scan_piece;
            const auto piece = static_cast<std::size_t>(std::min(common - at, most));
            // Both pieces are needed at the same time, so each side has its own buffer. After a
            // failure on the left, the right side is not read at all.
            auto left = text_.read(a.offset + at, piece, left_);
            auto right = left ? text_.read(b.offset + at, piece, right_) : left;
            if (!left || !right) {
                error_ = !left ? left.error() : right.error();
                return 0;
            }
            // A short piece would let memcmp run past its end, so it ends the merge as a truncated
            // text.
            if (left->size() != piece || right->size() != piece) {
                error_ = SortError{SortFailure::Truncated, {}};
                return 0;
            }
            if (const int order = std::memcmp(left->data(), right->data(), piece); order != 0)
                return order;
            at += piece;
        }
        return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
    }

    const TextSource& text_;
    bool descending_;
    std::string left_;
    std::string right_;
    std::optional<SortError> error_;
};

// Remembers the last line let through, to hold back the lines equal to it.
class Repeats {
public:
    explicit Repeats(LineOrder& order) : order_(order) {}

    bool repeats(const SortedLine& line)
    {
        // Comparing lengths first spares most unequal lines a byte comparison. It works only on
        // sorted input, where equal lines are neighbours. After a failed comparison the line
        // counts as a repeat and is held back, and the merge then ends on the stored error.
        if (seen_ && line.length == last_.length && order_.compare(last_, line) == 0)
            return true;
        seen_ = true;
        // The reader reuses or gives away its bytes when it moves on, so the last line is kept
        // with its own copy and its view is pointed at that copy.
        bytes_.assign(line.bytes);
        last_ = line;
        last_.bytes = bytes_;
        return false;
    }

private:
    LineOrder& order_;
    bool seen_ = false;
    SortedLine last_;
    std::string bytes_;
};

// Merges what `readers` (in text order) hold and hands every line to
// `emit`; equal lines leave in text order, and with `unique` only the first
// of them. A reader offers line(), key() and next().
template <typename Reader>
SortResult<void> merge_readers(std::vector<Reader>& readers, const TextSource& text, bool descending, bool unique,
    const std::stop_token& stop, const Emit& emit)
{
    LineOrder order(text, descending);
    const auto before = [&](std::size_t a, std::size_t b) {
        const Reader& x = readers[a];
        const Reader& y = readers[b];
        // Differing keys settle the order with one integer comparison. Equal keys prove nothing
        // about the rest of the lines, so those go through the full order.
        if (x.key() != y.key())
            return (x.key() < y.key()) != descending;
        return order.before(x.line(), y.line());
    };
    // A binary heap of reader indices, the next line on top; after a line
    // leaves, the top's reader moves on and sinks to its place.
    std::vector<std::size_t> heap;
    heap.reserve(readers.size());
    for (std::size_t i = 0; i < readers.size(); ++i) {
        // Each reader must stand on its first line before the heap compares anything. Readers with
        // no lines never enter the heap.
        auto ready = readers[i].next();
        if (!ready)
            return tl::unexpected(ready.error());
        if (*ready)
            heap.push_back(i);
    }
    const auto sink = [&](std::size_t at) {
        const std::size_t count = heap.size();
        const std::size_t moving = heap[at];
        while (true) {
            std::size_t child = 2 * at + 1;
            if (child >= count)
                break;
            if (child + 1 < count && before(heap[child + 1], heap[child]))
                ++child;
            if (!before(heap[child], moving))
                break;
            heap[at] = heap[child];
            at = child;
        }
        heap[at] = moving;
    };
    // Builds the heap from the last parent up to the root. With 5 readers it sinks positions 1 and
    // then 0; positions 2 to 4 have no children.
    for (std::size_t i = heap.size() / 2; i-- > 0;)
        sink(i);
    Repeats repeats(order);
    std::uint64_t visited = 0;
    while (!heap.empty()) {
        // A comparison cannot return an error itself, so the one kept by the order is checked
        // before the next line leaves; a heap arranged by a failed comparison must not be used.
        if (order.error())
            return tl::unexpected(*order.error());
        if (++visited % stop_lines == 0 && stop.stop_requested())
            return cancelled();
        Reader& top = readers[heap.front()];
        if (!unique || !repeats.repeats(top.line())) {
            // The line goes out before its reader advances, because next() replaces what line()
            // shows.
            if (auto emitted = emit(top.line()); !emitted)
                return emitted;
        }
        auto more = top.next();
        if (!more)
            return tl::unexpected(more.error());
        if (!*more) {
            // A finished reader is replaced by the last heap entry, which then sinks. With one
            // entry left this assigns it to itself and empties the heap.
            heap.front() = heap.back();
            heap.pop_back();
        }
        if (!heap.empty())
            sink(0);
    }
    // The final comparison may fail just as the heap runs empty, where the check inside the loop
    // no longer sees it.
    if (order.error())
        return tl::unexpected(*order.error());
    return {};
}

// Lines travel from the merging thread to the visiting one in batches that
// carry copies of their bytes, so merging and visiting overlap.
class BatchedMerge {
public:
    BatchedMerge(std::vector<Run> runs, std::size_t buffer, Context& context, bool descending, bool unique)
        : stop_(context.options.stop)
    {
        // The thread uses this object and the context by reference, so the object must stay at its
        // address and the context must outlive it.
        merger_ = std::jthread([this, runs = std::move(runs), buffer, &context, descending, unique]() mutable {
            auto merged = merge_runs(std::move(runs), buffer, context.text, descending, unique, context.options.stop,
                [this](const SortedLine& line) { return add(line); });
            // The last batch is seldom full and would otherwise be lost. It may even hold no
            // lines, which readers of batches must accept.
            if (merged)
                merged = hand_over();
            std::lock_guard lock(mutex_);
            if (!merged && !error_)
                error_ = merged.error();
            // Set after failures too, or take() would wait forever.
            done_ = true;
            changed_.notify_all();
        });
    }

    // Wakes a merging thread that waits for room in the queue. The thread then fails with Stopped
    // and ends, so that the join in the jthread's destructor returns even when the visitor left
    // early.
    ~BatchedMerge()
    {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        changed_.notify_all();
    }

    BatchedMerge(const BatchedMerge&) = delete;
    BatchedMerge& operator=(const BatchedMerge&) = delete;

    struct Pending {
        std::uint64_t number;
        std::uint64_t offset;
        std::uint64_t length;
        // A position rather than a view, since `bytes` may move to new memory while the batch is
        // still filling.
        std::size_t start;
        std::size_t carried;
    };
    struct Batch {
        std::vector<Pending> lines;
        std::string bytes;

        SortedLine line(std::size_t index) const
        {
            const Pending& line = lines[index];
            return SortedLine{
                line.number, line.offset, line.length, std::string_view(bytes).substr(line.start, line.carried)};
        }
    };

    // The next batch, or nothing after the last.
    SortResult<std::optional<Batch>> take()
    {
        std::optional<Batch> batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !ready_.empty() || done_; });
            // Batches already queued are handed out first, so an error shows only after the lines
            // merged before it.
            if (ready_.empty()) {
                if (error_)
                    return tl::unexpected(*error_);
                return batch;
            }
            batch = std::move(ready_.front());
            ready_.erase(ready_.begin());
        }
        changed_.notify_all();
        return batch;
    }

    // Clearing keeps the memory, so later batches can fill without growing again. Nobody waits for
    // a spare, hence no notification. Views into the batch must no longer be in use.
    void give_back(Batch batch)
    {
        batch.lines.clear();
        batch.bytes.clear();
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(batch));
    }

    // Visits every merged line on the calling thread.
    SortResult<void> visit(const Emit& emit)
    {
        while (true) {
            auto batch = take();
            if (!batch)
                return tl::unexpected(batch.error());
            if (!*batch)
                return {};
            for (std::size_t i = 0; i < (*batch)->lines.size(); ++i) {
                if (++visited_ % stop_lines == 0 && stop_.stop_requested())
                    return cancelled();
                if (auto done = emit((*batch)->line(i)); !done)
                    return done;
            }
            give_back(std::move(**batch));
        }
    }

private:
    static constexpr std::size_t batch_bytes = 1 << 20;
    static constexpr std::size_t batch_lines = 1 << 14;
    static constexpr std::size_t batches_in_flight = 3;

    SortResult<void> add(const SortedLine& line)
    {
        filling_.lines.push_back({line.number, line.offset, line.length, filling_.bytes.size(), line.bytes.size()});
        filling_.bytes.append(line.bytes);
        // Whichever limit is met first closes the batch. Lines of 10 bytes reach 16384 lines at
        // 163840 bytes; lines of 100 bytes reach 1048576 bytes after 10486 lines.
        if (filling_.bytes.size() < batch_bytes && filling_.lines.size() < batch_lines)
            return {};
        return hand_over();
    }

    SortResult<void> hand_over()
    {
        std::unique_lock lock(mutex_);
        // Holds the merging thread back while three batches wait, which bounds the memory when the
        // visitor is slower than the merge.
        changed_.wait(lock, [&] { return ready_.size() < batches_in_flight || abandoned_; });
        if (abandoned_)
            return tl::unexpected(SortError{SortFailure::Stopped, {}});
        ready_.push_back(std::move(filling_));
        filling_ = Batch{};
        if (!spare_.empty()) {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        }
        changed_.notify_all();
        return {};
    }

    std::stop_token stop_;
    std::uint64_t visited_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Batch> ready_;
    std::vector<Batch> spare_;
    // Touched only by the merging thread; the lock in hand_over() is for the queues and flags.
    Batch filling_;
    bool done_ = false;
    bool abandoned_ = false;
    std::optional<SortError> error_;
    std::jthread merger_; // last: joined before the rest goes
};

// The lines of a batched merge read one at a time, as a further merge reads
// a run.
class BatchStream {
public:
    explicit BatchStream(BatchedMerge& merge) : merge_(&merge) {}

    const SortedLine& line() const { return line_; }
    std::uint64_t key() const { return key_; }

    SortResult<bool> next()
    {
        while (!batch_ || ++index_ >= batch_->lines.size()) {
            if (batch_)
                merge_->give_back(std::move(*batch_));
            auto taken = merge_->take();
            if (!taken)
                return tl::unexpected(taken.error());
            batch_ = std::move(*taken);
            if (!batch_)
                return false;
            // Going round again gives the empty batch back, as any index is past its end.
            if (batch_->lines.empty())
                continue;
            index_ = 0;
            break;
        }
        line_ = batch_->line(index_);
        key_ = big_endian_key(line_.bytes.data(), line_.bytes.size());
        return true;
    }

private:
    BatchedMerge* merge_;
    std::optional<BatchedMerge::Batch> batch_;
    std::size_t index_ = 0;
    SortedLine line_;
    std::uint64_t key_ = 0;
};

} // namespace

SortResult<void> merge_runs(std::vector<Run> runs, std::size_t buffer_size, const TextSource& text, bool descending,
    bool unique, const std::stop_token& stop, const Emit& emit)
{
    std::vector<RunReader> readers;
    readers.reserve(runs.size());
    for (auto& run : runs)
        readers.emplace_back(std::move(run), buffer_size);
    return merge_readers(readers, text, descending, unique, stop, emit);
}

// Merges runs in groups until at most `plan.fan_in` remain; the groups of
// a pass are merged on several threads at once.
SortResult<std::vector<Run>> reduce_runs(std::vector<Run> runs, Context& context, bool descending, bool unique)
{
    // Must be at least 2: with 1, a pass would leave as many runs as it found and the loop would
    // not end.
    const std::size_t fan_in = context.plan.fan_in;
    while (runs.size() > fan_in) {
        // Rounds up, so 100 runs at a fan-in of 16 make 7 groups, six of 16 runs and one of 4. As
        // 7 is within the fan-in, one pass is enough.
        const std::size_t groups = (runs.size() + fan_in - 1) / fan_in;
        const std::size_t workers = std::min<std::size_t>(context.plan.threads, groups);
        // Every worker may have a full group open at once, so the memory is divided among all
        // those readers.
        const std::size_t buffer = context.plan.buffer_for(fan_in * workers);
        std::vector<Run> merged(groups);
        std::vector<std::optional<SortError>> errors(groups);
        std::atomic<std::size_t> next{0};
        const auto merge_groups = [&] {
            // The atomic counter gives each group to one thread, which alone writes that group's
            // slots in `merged` and `errors`; no lock is needed for them.
            for (std::size_t group = next++; group < groups; group = next++) {
                const std::size_t first = group * fan_in;
                const std::size_t last = std::min(runs.size(), first + fan_in);
                std::vector<Run> inputs(std::make_move_iterator(runs.begin() + static_cast<std::ptrdiff_t>(first)),
                    std::make_move_iterator(runs.begin() + static_cast<std::ptrdiff_t>(last)));
                auto spill = SpillFile::create(context.options.scratch_folder, context.accounting);
                if (!spill) {
                    errors[group] = spill.error();
                    continue;
                }
                const auto into_spill = [&](const SortedLine& line) {
                    return (*spill)->append(line.number, line.length, line.offset, line.bytes);
                };
                auto done = merge_runs(
                    std::move(inputs), buffer, context.text, descending, unique, context.options.stop, into_spill);
                // A group counts as merged only once its last bytes are flushed without failure.
                if (done)
                    done = (*spill)->flush();
                if (!done)
                    errors[group] = done.error();
                else
                    merged[group] = Run{*spill, 0, (*spill)->size(), 0};
            }
        };
        {
            // The inner scope joins the helpers before the errors and merged runs are read. The
            // calling thread works too, so one helper fewer is started.
            std::vector<std::jthread> helpers;
            for (std::size_t i = 1; i < workers; ++i)
                helpers.emplace_back(merge_groups);
            merge_groups();
        }
        for (const auto& error : errors) {
            if (error)
                return tl::unexpected(*error);
        }
        runs = std::move(merged);
    }
    return runs;
}

// The last merge: runs shared out in text order among threads that each
// merge theirs in batches, and the batches merged on the calling thread;
// with one thread's worth of runs, one batched merge beside the visitor.
SortResult<void> final_merge(std::vector<Run> runs, Context& context, bool descending, bool unique, const Emit& visit)
{
    // With 8 threads and 14 runs this gives 3 groups, and the division below shares the runs as 4,
    // 5 and 5. Fewer than 8 runs always take the single merge.
    const std::size_t groups = std::min<std::size_t>(context.plan.threads, runs.size() / min_runs_per_group);
    const std::size_t buffer = context.plan.buffer_for(runs.size());
    if (groups < 2) {
        BatchedMerge merge(std::move(runs), buffer, context, descending, unique);
        return merge.visit(visit);
    }
    // Held by pointer because each merge's thread keeps its address. Declared before the streams
    // that point to them, so the merges are destroyed after the streams.
    std::vector<std::unique_ptr<BatchedMerge>> merges;
    for (std::size_t group = 0; group < groups; ++group) {
        const std::size_t first = runs.size() * group / groups;
        const std::size_t last = runs.size() * (group + 1) / groups;
        std::vector<Run> share(std::make_move_iterator(runs.begin() + static_cast<std::ptrdiff_t>(first)),
            std::make_move_iterator(runs.begin() + static_cast<std::ptrdiff_t>(last)));
        merges.push_back(std::make_unique<BatchedMerge>(std::move(share), buffer, context, descending, unique));
    }
    std::vector<BatchStream> streams;
    for (auto& merge : merges)
        streams.emplace_back(*merge);
    // Dropping repeats within each group is not enough, as equal lines may come from different
    // groups; `unique` is therefore applied here again, and the number tie-break keeps the
    // earliest.
    return merge_readers(streams, context.text, descending, unique, context.options.stop, visit);
}

} // namespace scrivlet::bigtext::detail
