// External merge sort of the lines of a text, as in the classic two-phase
// sort of files larger than memory: threads cut the text into stretches,
// sort each stretch's line references in memory (a 16-byte key decides most
// comparisons without touching the text) and spill the sorted lines as runs
// to unnamed scratch files; the runs are then merged from their fronts with
// heaps, in passes of at most `max_fan_in` runs. The last pass shares the
// runs out among threads whose merged lines reach the calling thread in
// batches, where one more heap merges them. Memory: one stretch's references
// per thread, then one read buffer per merged run and a few batches per
// merging thread.

#include "src/bigtext/line_sort.h"

#include "src/platform/positioned_io.h"
#include "src/platform/temp_file.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <thread>
#include <tuple>
#include <vector>

namespace scrivlet::bigtext {
namespace {

constexpr std::uint64_t max_stretch_bytes = 8ULL << 20;
constexpr std::uint64_t min_stretch_bytes = 4096;
constexpr std::size_t max_fan_in = 256;
// Fewer runs are not worth a merging thread of their own.
constexpr std::size_t min_runs_per_group = 4;
constexpr std::size_t min_merge_buffer = 64 << 10;
constexpr std::size_t max_merge_buffer = 4 << 20;
constexpr std::size_t spill_buffer = 1 << 20;
// Longer lines travel through the spill files as their first bytes and
// their place in the text, so a merge buffer never has to hold a whole one.
constexpr std::size_t inline_limit = 4096;
constexpr std::size_t record_header = 16;
constexpr std::size_t scan_piece = 64 << 10;
constexpr std::uint64_t progress_lines = 1 << 16;
constexpr std::uint64_t stop_lines = 256;

tl::unexpected<SortError> fail(SortFailure failure, std::error_code code = {})
{
    return tl::unexpected(SortError{failure, code});
}

tl::unexpected<SortError> cancelled()
{
    return fail(SortFailure::Cancelled);
}

// Spill records are read back by the process that wrote them, so fields are
// kept in this machine's byte order.
void put_u64(char* out, std::uint64_t value)
{
    std::memcpy(out, &value, sizeof value);
}

std::uint64_t get_u64(const char* in)
{
    std::uint64_t value = 0;
    std::memcpy(&value, in, sizeof value);
    return value;
}

std::uint64_t big_endian_key(const char* bytes, std::uint64_t available)
{
    std::uint64_t key = 0;
    std::memcpy(&key, bytes, static_cast<std::size_t>(std::min<std::uint64_t>(available, 8)));
    return __builtin_bswap64(key);
}

struct Entry {
    std::uint64_t key0 = 0;
    std::uint64_t key1 = 0;
    std::uint64_t offset = 0; // within its stretch
    std::uint64_t length = 0;
    std::uint64_t local = 0; // line number within its stretch
};

Entry make_entry(std::string_view text, std::uint64_t offset, std::uint64_t length, std::uint64_t local)
{
    const char* bytes = text.data() + offset;
    return Entry{big_endian_key(bytes, length), length > 8 ? big_endian_key(bytes + 8, length - 8) : 0, offset,
                 length, local};
}

std::pair<std::uint64_t, std::uint64_t> keys_at(std::string_view text, const Entry& entry, std::uint64_t depth)
{
    if (entry.length <= depth)
        return {0, 0};
    const char* bytes = text.data() + entry.offset + depth;
    const std::uint64_t rest = entry.length - depth;
    return {big_endian_key(bytes, rest), rest > 8 ? big_endian_key(bytes + 8, rest - 8) : 0};
}

std::string_view bytes_of(std::string_view text, const Entry& entry)
{
    return text.substr(static_cast<std::size_t>(entry.offset), static_cast<std::size_t>(entry.length));
}

// Sorts entries by their lines' bytes, then by position: a multikey sort
// that orders by 16 bytes held in the entries and, for entries that tie,
// loads the next 16 bytes and goes on, so the text is touched only for
// lines that share a beginning. Lines that end within the bytes compared
// tie only with lines they begin, and go first, shortest first.
void sort_entries(std::string_view text, std::vector<Entry>& entries)
{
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
            while (end < task.last && !by_keys(entries[group], entries[end]))
                ++end;
            if (end - group > 1) {
                const std::uint64_t next_depth = task.depth + 16;
                const auto longer = std::partition(begin + group, begin + end,
                                                   [&](const Entry& e) { return e.length <= next_depth; });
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
        std::reverse(entries.begin() + static_cast<std::ptrdiff_t>(group),
                     entries.begin() + static_cast<std::ptrdiff_t>(end));
        group = end;
    }
}

// Spill bytes are booked from several threads; the caller's account sees
// one at a time.
class Accounting {
public:
    explicit Accounting(SpillAccount* account) : account_(account) {}

    bool charge(std::uint64_t bytes)
    {
        if (account_ == nullptr)
            return true;
        std::lock_guard lock(mutex_);
        return account_->charge(bytes);
    }

    void release(std::uint64_t bytes)
    {
        if (account_ == nullptr || bytes == 0)
            return;
        std::lock_guard lock(mutex_);
        account_->release(bytes);
    }

private:
    SpillAccount* account_;
    std::mutex mutex_;
};

// An unnamed scratch file written through a buffer: records of a line
// number, a length, for a long line its place in the text, and the line's
// bytes (for a long line its first `inline_limit`); runs one after another.
class SpillFile {
public:
    static SortResult<std::shared_ptr<SpillFile>> create(const std::filesystem::path& folder, Accounting& accounting)
    {
        auto fd = platform::create_anonymous_file(folder);
        if (!fd && !folder.empty())
            fd = platform::create_anonymous_file();
        if (!fd)
            return fail(SortFailure::Io, fd.error());
        auto file = std::make_shared<SpillFile>(accounting);
        file->fd_ = std::move(*fd);
        file->buffer_.reserve(spill_buffer);
        return file;
    }

    explicit SpillFile(Accounting& accounting) : accounting_(&accounting) {}
    ~SpillFile() { accounting_->release(charged_); }
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    int fd() const { return fd_.get(); }
    std::uint64_t size() const { return written_ + buffer_.size(); }

    SortResult<void> append(std::uint64_t number, std::uint64_t length, std::uint64_t offset, std::string_view bytes)
    {
        char header[record_header + 8];
        put_u64(header, number);
        put_u64(header + 8, length);
        std::size_t header_size = record_header;
        if (length > inline_limit) {
            put_u64(header + record_header, offset);
            header_size += 8;
        }
        bytes = bytes.substr(0, inline_limit);
        if (buffer_.size() + header_size + bytes.size() > spill_buffer) {
            if (auto flushed = flush(); !flushed)
                return flushed;
        }
        buffer_.append(header, header_size);
        buffer_.append(bytes);
        return {};
    }

    SortResult<void> flush()
    {
        if (buffer_.empty())
            return {};
        if (auto wrote = write_out(buffer_); !wrote)
            return wrote;
        buffer_.clear();
        return {};
    }

private:
    // Booked before it reaches the disk.
    SortResult<void> write_out(std::string_view bytes)
    {
        if (!accounting_->charge(bytes.size()))
            return fail(SortFailure::SpillLimit);
        charged_ += bytes.size();
        if (auto wrote = platform::write_all_at(fd_.get(), written_, bytes); !wrote)
            return fail(SortFailure::Io, wrote.error());
        written_ += bytes.size();
        return {};
    }

    Accounting* accounting_;
    platform::UniqueFd fd_;
    std::uint64_t written_ = 0;
    std::uint64_t charged_ = 0;
    std::string buffer_;
};

// A sorted run: a stretch of a spill file, whose line numbers are counted
// from `base`.
struct Run {
    std::shared_ptr<SpillFile> file;
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    std::uint64_t base = 0;
};

// Reads a run's records from the front through a buffer.
class RunReader {
public:
    // A short run never needs more buffer than its own bytes; zeroing the
    // full share for each of hundreds of tiny runs cost more than merging.
    RunReader(Run run, std::size_t buffer_size) : run_(std::move(run))
    {
        buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size, run_.bytes)));
    }

    const SortedLine& line() const { return line_; }
    // The line's first eight bytes as a number: most comparisons end here.
    std::uint64_t key() const { return key_; }

    // Moves to the next record; false after the last.
    SortResult<bool> next()
    {
        position_ += consumed_;
        consumed_ = 0;
        if (read_ == run_.bytes && position_ == fill_)
            return false;
        if (auto ready = ensure(record_header); !ready)
            return tl::unexpected(ready.error());
        const char* header = buffer_.data() + position_;
        line_.number = get_u64(header) + run_.base;
        line_.length = get_u64(header + 8);
        std::size_t header_size = record_header;
        line_.offset = 0;
        if (line_.length > inline_limit) {
            if (auto ready = ensure(record_header + 8); !ready)
                return tl::unexpected(ready.error());
            line_.offset = get_u64(buffer_.data() + position_ + record_header);
            header_size += 8;
        }
        const auto carried = static_cast<std::size_t>(std::min<std::uint64_t>(line_.length, inline_limit));
        if (auto ready = ensure(header_size + carried); !ready)
            return tl::unexpected(ready.error());
        line_.bytes = std::string_view(buffer_.data() + position_ + header_size, carried);
        key_ = big_endian_key(line_.bytes.data(), carried);
        consumed_ = header_size + carried;
        return true;
    }

private:
    // At least `wanted` unread bytes in the buffer, reading more as needed.
    SortResult<void> ensure(std::size_t wanted)
    {
        if (fill_ - position_ >= wanted)
            return {};
        std::memmove(buffer_.data(), buffer_.data() + position_, fill_ - position_);
        fill_ -= position_;
        position_ = 0;
        while (fill_ < wanted) {
            const std::uint64_t take = std::min<std::uint64_t>(buffer_.size() - fill_, run_.bytes - read_);
            if (take == 0)
                return fail(SortFailure::Truncated);
            const auto got = platform::read_at(run_.file->fd(), run_.offset + read_,
                                               std::span(buffer_.data() + fill_, static_cast<std::size_t>(take)));
            if (!got)
                return fail(SortFailure::Io, got.error());
            if (*got == 0)
                return fail(SortFailure::Truncated);
            fill_ += *got;
            read_ += *got;
        }
        return {};
    }

    Run run_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t fill_ = 0;
    std::size_t consumed_ = 0;
    std::uint64_t read_ = 0;
    SortedLine line_;
    std::uint64_t key_ = 0;
};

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
        int order = common > 0 ? std::memcmp(a.bytes.data(), b.bytes.data(), common) : 0;
        if (order == 0)
            order = !a.whole() && !b.whole() ? compare_tails(a, b) : a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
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
    int compare_tails(const SortedLine& a, const SortedLine& b)
    {
        const std::uint64_t common = std::min(a.length, b.length);
        for (std::uint64_t at = a.bytes.size(); at < common && !error_;) {
            // A text in memory is compared in one go; a read one in pieces.
            const std::uint64_t most = text_.in_memory() ? common - at : scan_piece;
            const auto piece = static_cast<std::size_t>(std::min(common - at, most));
            auto left = text_.read(a.offset + at, piece, left_);
            auto right = left ? text_.read(b.offset + at, piece, right_) : left;
            if (!left || !right) {
                error_ = !left ? left.error() : right.error();
                return 0;
            }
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
        if (seen_ && line.length == last_.length && order_.compare(last_, line) == 0)
            return true;
        seen_ = true;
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

using Emit = std::function<SortResult<void>(const SortedLine&)>;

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
        if (x.key() != y.key())
            return (x.key() < y.key()) != descending;
        return order.before(x.line(), y.line());
    };
    // A binary heap of reader indices, the next line on top; after a line
    // leaves, the top's reader moves on and sinks to its place.
    std::vector<std::size_t> heap;
    heap.reserve(readers.size());
    for (std::size_t i = 0; i < readers.size(); ++i) {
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
    for (std::size_t i = heap.size() / 2; i-- > 0;)
        sink(i);
    Repeats repeats(order);
    std::uint64_t visited = 0;
    while (!heap.empty()) {
        if (order.error())
            return tl::unexpected(*order.error());
        if (++visited % stop_lines == 0 && stop.stop_requested())
            return cancelled();
        Reader& top = readers[heap.front()];
        if (!unique || !repeats.repeats(top.line())) {
            if (auto emitted = emit(top.line()); !emitted)
                return emitted;
        }
        auto more = top.next();
        if (!more)
            return tl::unexpected(more.error());
        if (!*more) {
            heap.front() = heap.back();
            heap.pop_back();
        }
        if (!heap.empty())
            sink(0);
    }
    if (order.error())
        return tl::unexpected(*order.error());
    return {};
}

SortResult<void> merge_runs(std::vector<Run> runs, std::size_t buffer_size, const TextSource& text, bool descending,
                            bool unique, const std::stop_token& stop, const Emit& emit)
{
    std::vector<RunReader> readers;
    readers.reserve(runs.size());
    for (auto& run : runs)
        readers.emplace_back(std::move(run), buffer_size);
    return merge_readers(readers, text, descending, unique, stop, emit);
}

// How the budget is shared out.
struct Plan {
    unsigned threads = 1;
    std::uint64_t stretch_bytes = max_stretch_bytes;
    std::size_t lines_per_run = 0;
    std::size_t fan_in = max_fan_in;
    std::uint64_t merge_memory = 0;

    std::size_t buffer_for(std::size_t runs) const
    {
        return std::clamp<std::size_t>(merge_memory / std::max<std::size_t>(1, runs), min_merge_buffer,
                                       max_merge_buffer);
    }
};

Plan make_plan(const SortOptions& options, std::uint64_t text_size)
{
    Plan plan;
    plan.threads = std::clamp(options.threads, 1U, 8U);
    // Half the budget for the threads' references, half for merging.
    const std::uint64_t per_thread = options.memory_bytes / 2 / plan.threads;
    plan.stretch_bytes = std::clamp<std::uint64_t>(per_thread / 2, min_stretch_bytes, max_stretch_bytes);
    plan.lines_per_run = static_cast<std::size_t>(std::max<std::uint64_t>(2, per_thread / 2 / sizeof(Entry)));
    if (options.run_lines > 0)
        plan.lines_per_run = std::min<std::size_t>(plan.lines_per_run, static_cast<std::size_t>(options.run_lines));
    plan.merge_memory = options.memory_bytes / 2;
    plan.fan_in = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(plan.merge_memory / min_merge_buffer, 2, max_fan_in));
    // Fewer threads than stretches is pointless.
    const std::uint64_t stretches = std::max<std::uint64_t>(1, text_size / plan.stretch_bytes);
    plan.threads = static_cast<unsigned>(std::min<std::uint64_t>(plan.threads, stretches));
    return plan;
}

// Stretch boundaries: every `bytes` bytes, moved on past the next line break.
SortResult<std::vector<std::uint64_t>> cut_stretches(const TextSource& text, std::uint64_t first, std::uint64_t bytes,
                                                     LineBreaks breaks)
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
            if (stop < scan)
                next = from + after;
            from += scan;
        }
        if (!next || *next >= size)
            break;
        starts.push_back(*next);
    }
    starts.push_back(size);
    return starts;
}

// What a sort shares between its phases and threads.
struct Context {
    const TextSource& text;
    const SortOptions& options;
    bool unique;
    Plan plan;
    Accounting accounting;
    // Known once the runs are sorted, before the first line is visited.
    std::uint64_t lines = 0;
};

// The run phase: threads take stretches in turn, sort them in runs and spill
// them, or keep them in memory when the whole text is one run.
class RunPhase {
public:
    RunPhase(Context& context, std::vector<std::uint64_t> starts)
        : context_(context), starts_(std::move(starts)), runs_(starts_.size() - 1), line_counts_(starts_.size() - 1, 0)
    {
    }

    SortResult<void> run()
    {
        {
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

    // The sorted lines when the text was a single run kept in memory, and
    // the stretch they point into.
    const std::optional<std::vector<Entry>>& in_memory() const { return in_memory_; }
    std::string_view in_memory_text() const { return in_memory_text_; }

private:
    void work(bool calling)
    {
        std::vector<Entry> entries;
        std::string buffer;
        std::shared_ptr<SpillFile> spill;
        try {
            entries.reserve(context_.plan.lines_per_run);
        } catch (const std::bad_alloc&) {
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
            if (calling)
                report(bytes_done());
        }
        if (spill) {
            if (auto flushed = spill->flush(); !flushed)
                stop(flushed.error());
        }
        std::lock_guard lock(mutex_);
        ++finished_;
        changed_.notify_all();
    }

    SortResult<void> sort_stretch(std::size_t index, std::vector<Entry>& entries, std::string& buffer,
                                  std::shared_ptr<SpillFile>& spill)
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
            if (entries.size() == context_.plan.lines_per_run && at < text.size()) {
                if (auto spilled = spill_run(index, text, entries, spill); !spilled)
                    return spilled;
            }
        }
        line_counts_[index] = local;
        if (runs_.size() == 1 && runs_[0].empty()) {
            sort_run(text, entries);
            in_memory_ = std::move(entries);
            in_memory_text_ = text;
            if (!context_.text.in_memory()) {
                in_memory_buffer_ = std::move(buffer);
                in_memory_text_ = in_memory_buffer_;
            }
            return {};
        }
        return entries.empty() ? SortResult<void>() : spill_run(index, text, entries, spill);
    }

    void sort_run(std::string_view text, std::vector<Entry>& entries) const
    {
        sort_entries(text, entries);
        if (context_.options.descending)
            reverse_entries(text, entries);
    }

    SortResult<void> spill_run(std::size_t index, std::string_view text, std::vector<Entry>& entries,
                               std::shared_ptr<SpillFile>& spill)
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
        const std::uint64_t offset = spill->size();
        const Entry* last = nullptr;
        // Sorted lines lie all over the stretch: ask for the bytes of the
        // lines a little ahead before they are copied.
        constexpr std::size_t ahead = 16;
        for (std::size_t i = 0; i < std::min(ahead, entries.size()); ++i)
            __builtin_prefetch(text.data() + entries[i].offset);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& entry = entries[i];
            if (i + ahead < entries.size())
                __builtin_prefetch(text.data() + entries[i + ahead].offset);
            const std::string_view line = bytes_of(text, entry);
            if (context_.unique && last != nullptr && bytes_of(text, *last) == line)
                continue;
            last = &entry;
            if (auto wrote = spill->append(entry.local, entry.length, starts_[index] + entry.offset, line); !wrote)
                return wrote;
        }
        runs_[index].push_back(Run{spill, offset, spill->size() - offset, 0});
        entries.clear();
        return {};
    }

    std::uint64_t bytes_done()
    {
        std::lock_guard lock(mutex_);
        return bytes_done_;
    }

    void report(std::uint64_t done) const
    {
        if (!context_.options.progress)
            return;
        const double total = static_cast<double>(std::max<std::uint64_t>(1, starts_.back() - starts_.front()));
        context_.options.progress(0.5F * static_cast<float>(static_cast<double>(done) / total));
    }

    void report_until_done()
    {
        std::unique_lock lock(mutex_);
        while (finished_ < context_.plan.threads) {
            const std::uint64_t reported = bytes_done_;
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

    bool stopped()
    {
        std::lock_guard lock(mutex_);
        return error_.has_value();
    }

    void stop(SortError error)
    {
        std::lock_guard lock(mutex_);
        if (!error_)
            error_ = error;
    }

    Context& context_;
    std::vector<std::uint64_t> starts_;
    std::vector<std::vector<Run>> runs_; // per stretch, each written by one thread
    std::vector<std::uint64_t> line_counts_;
    std::optional<std::vector<Entry>> in_memory_;
    std::string_view in_memory_text_;
    std::string in_memory_buffer_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t bytes_done_ = 0;
    unsigned finished_ = 0;
    std::optional<SortError> error_;
};

// Merges runs in groups until at most `plan.fan_in` remain; the groups of
// a pass are merged on several threads at once.
SortResult<std::vector<Run>> reduce_runs(std::vector<Run> runs, Context& context, bool descending, bool unique)
{
    const std::size_t fan_in = context.plan.fan_in;
    while (runs.size() > fan_in) {
        const std::size_t groups = (runs.size() + fan_in - 1) / fan_in;
        const std::size_t workers = std::min<std::size_t>(context.plan.threads, groups);
        const std::size_t buffer = context.plan.buffer_for(fan_in * workers);
        std::vector<Run> merged(groups);
        std::vector<std::optional<SortError>> errors(groups);
        std::atomic<std::size_t> next{0};
        const auto merge_groups = [&] {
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
                auto done = merge_runs(std::move(inputs), buffer, context.text, descending, unique,
                                       context.options.stop, into_spill);
                if (done)
                    done = (*spill)->flush();
                if (!done)
                    errors[group] = done.error();
                else
                    merged[group] = Run{*spill, 0, (*spill)->size(), 0};
            }
        };
        {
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

// Lines travel from the merging thread to the visiting one in batches that
// carry copies of their bytes, so merging and visiting overlap.
class BatchedMerge {
public:
    BatchedMerge(std::vector<Run> runs, std::size_t buffer, Context& context, bool descending, bool unique)
        : stop_(context.options.stop)
    {
        merger_ = std::jthread([this, runs = std::move(runs), buffer, &context, descending, unique]() mutable {
            auto merged = merge_runs(std::move(runs), buffer, context.text, descending, unique,
                                     context.options.stop, [this](const SortedLine& line) { return add(line); });
            if (merged)
                merged = hand_over();
            std::lock_guard lock(mutex_);
            if (!merged && !error_)
                error_ = merged.error();
            done_ = true;
            changed_.notify_all();
        });
    }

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
        std::size_t start;
        std::size_t carried;
    };
    struct Batch {
        std::vector<Pending> lines;
        std::string bytes;

        SortedLine line(std::size_t index) const
        {
            const Pending& line = lines[index];
            return SortedLine{line.number, line.offset, line.length,
                              std::string_view(bytes).substr(line.start, line.carried)};
        }
    };

    // The next batch, or nothing after the last.
    SortResult<std::optional<Batch>> take()
    {
        std::optional<Batch> batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !ready_.empty() || done_; });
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
        if (filling_.bytes.size() < batch_bytes && filling_.lines.size() < batch_lines)
            return {};
        return hand_over();
    }

    SortResult<void> hand_over()
    {
        std::unique_lock lock(mutex_);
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

// The last merge: runs shared out in text order among threads that each
// merge theirs in batches, and the batches merged on the calling thread;
// with one thread's worth of runs, one batched merge beside the visitor.
SortResult<void> final_merge(std::vector<Run> runs, Context& context, bool descending, bool unique, const Emit& visit)
{
    const std::size_t groups = std::min<std::size_t>(context.plan.threads, runs.size() / min_runs_per_group);
    const std::size_t buffer = context.plan.buffer_for(runs.size());
    if (groups < 2) {
        BatchedMerge merge(std::move(runs), buffer, context, descending, unique);
        return merge.visit(visit);
    }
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
    return merge_readers(streams, context.text, descending, unique, context.options.stop, visit);
}

// Sorts, merges and visits; with `unique` only the first of equal lines.
SortResult<std::uint64_t> sort_and_visit(Context& context, const Emit& visit)
{
    const TextSource& text = context.text;
    const SortOptions& options = context.options;
    if (options.stop.stop_requested())
        return cancelled();
    if (options.first >= text.size())
        return 0;
    auto starts = cut_stretches(text, options.first, context.plan.stretch_bytes, options.breaks);
    if (!starts)
        return tl::unexpected(starts.error());
    RunPhase phase(context, std::move(*starts));
    if (auto sorted = phase.run(); !sorted)
        return tl::unexpected(sorted.error());
    const std::uint64_t total = phase.line_count();
    context.lines = total;
    std::uint64_t visited = 0;
    const auto counted = [&](const SortedLine& line) -> SortResult<void> {
        if (++visited % progress_lines == 0 && options.progress)
            options.progress(0.5F + 0.5F * static_cast<float>(static_cast<double>(visited) / static_cast<double>(total)));
        return visit(line);
    };
    if (const auto& entries = phase.in_memory()) {
        const std::string_view stretch = phase.in_memory_text();
        const Entry* last = nullptr;
        for (const Entry& entry : *entries) {
            if (visited % stop_lines == 0 && options.stop.stop_requested())
                return cancelled();
            const std::string_view line = bytes_of(stretch, entry);
            if (context.unique && last != nullptr && bytes_of(stretch, *last) == line) {
                ++visited;
                continue;
            }
            last = &entry;
            if (auto done = counted(SortedLine{entry.local, options.first + entry.offset, entry.length, line}); !done)
                return tl::unexpected(done.error());
        }
    } else {
        auto runs = reduce_runs(phase.runs_in_order(), context, options.descending, context.unique);
        if (!runs)
            return tl::unexpected(runs.error());
        if (auto merged = final_merge(std::move(*runs), context, options.descending, context.unique, counted); !merged)
            return tl::unexpected(merged.error());
    }
    return total;
}

SortError stopped_by_visitor()
{
    return SortError{SortFailure::Stopped, {}};
}

} // namespace

std::uint64_t LineCutter::find(std::uint64_t from, char byte) const
{
    const void* hit = std::memchr(text_.data() + from, byte, text_.size() - from);
    return hit != nullptr ? static_cast<std::uint64_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
}

std::pair<std::uint64_t, std::uint64_t> LineCutter::cut(std::uint64_t from)
{
    const std::uint64_t size = text_.size();
    if (!lf_known_ || next_lf_ < from) {
        next_lf_ = find(from, '\n');
        lf_known_ = true;
    }
    if (breaks_ == LineBreaks::Any) {
        if (!cr_known_ || next_cr_ < from) {
            next_cr_ = find(from, '\r');
            cr_known_ = true;
        }
        if (next_cr_ < next_lf_)
            return {next_cr_, next_cr_ + 1 < size && text_[next_cr_ + 1] == '\n' ? next_cr_ + 2 : next_cr_ + 1};
    }
    return {next_lf_, std::min(size, next_lf_ + 1)};
}

SortResult<std::uint64_t> sort_lines(const TextSource& text, const SortOptions& options,
                                     const SortedLineVisitor& visit)
{
    Context context{text, options, false, make_plan(options, text.size()), Accounting(options.account)};
    auto sorted = sort_and_visit(context, [&](const SortedLine& line) -> SortResult<void> {
        if (!visit(line))
            return tl::unexpected(stopped_by_visitor());
        return {};
    });
    if (sorted && options.progress)
        options.progress(1.0F);
    return sorted;
}

SortResult<std::uint64_t> first_occurrences(const TextSource& text, const SortOptions& options,
                                            const std::function<bool(std::uint64_t number)>& visit)
{
    SortOptions ascending = options;
    ascending.descending = false;
    Context context{text, ascending, true, make_plan(ascending, text.size()), Accounting(options.account)};
    // The numbers of the first lines arrive in the order of their bytes. A
    // bit per line puts them in order when that fits in half the merge
    // memory; otherwise they are sorted again as empty lines, which the
    // merge orders by number.
    const std::size_t per_run =
        std::max<std::size_t>(1, static_cast<std::size_t>(context.plan.merge_memory / 2 / sizeof(std::uint64_t)));
    std::optional<std::vector<bool>> firsts;
    std::vector<std::uint64_t> numbers;
    std::vector<Run> runs;
    std::shared_ptr<SpillFile> spill;
    const auto spill_numbers = [&]() -> SortResult<void> {
        std::sort(numbers.begin(), numbers.end());
        if (!spill) {
            auto created = SpillFile::create(options.scratch_folder, context.accounting);
            if (!created)
                return tl::unexpected(created.error());
            spill = std::move(*created);
        }
        const std::uint64_t offset = spill->size();
        for (const std::uint64_t number : numbers) {
            if (auto wrote = spill->append(number, 0, 0, {}); !wrote)
                return wrote;
        }
        if (auto flushed = spill->flush(); !flushed)
            return flushed;
        runs.push_back(Run{spill, offset, spill->size() - offset, 0});
        numbers.clear();
        return {};
    };
    auto total = sort_and_visit(context, [&](const SortedLine& line) -> SortResult<void> {
        if (!firsts && context.lines / 8 <= context.plan.merge_memory / 2)
            firsts.emplace(context.lines, false);
        if (firsts) {
            (*firsts)[line.number] = true;
            return {};
        }
        numbers.push_back(line.number);
        return numbers.size() < per_run ? SortResult<void>() : spill_numbers();
    });
    if (!total)
        return total;
    if (options.progress)
        options.progress(1.0F);
    std::uint64_t visited = 0;
    if (firsts) {
        for (std::uint64_t number = 0; number < firsts->size(); ++number) {
            if (number % (stop_lines * 64) == 0 && options.stop.stop_requested())
                return cancelled();
            if ((*firsts)[number] && !visit(number))
                return tl::unexpected(stopped_by_visitor());
        }
    } else if (runs.empty()) {
        std::sort(numbers.begin(), numbers.end());
        for (const std::uint64_t number : numbers) {
            if (++visited % stop_lines == 0 && options.stop.stop_requested())
                return cancelled();
            if (!visit(number))
                return tl::unexpected(stopped_by_visitor());
        }
    } else {
        if (!numbers.empty()) {
            if (auto spilled = spill_numbers(); !spilled)
                return tl::unexpected(spilled.error());
        }
        std::vector<std::uint64_t>().swap(numbers);
        spill.reset();
        auto reduced = reduce_runs(std::move(runs), context, false, false);
        if (!reduced)
            return tl::unexpected(reduced.error());
        const std::size_t buffer = context.plan.buffer_for(reduced->size());
        auto merged = merge_runs(std::move(*reduced), buffer, text, false, false, options.stop,
                                 [&](const SortedLine& line) -> SortResult<void> {
                                     if (!visit(line.number))
                                         return tl::unexpected(stopped_by_visitor());
                                     return {};
                                 });
        if (!merged)
            return tl::unexpected(merged.error());
    }
    return total;
}

} // namespace scrivlet::bigtext
