#include "src/io/large_file/line_sorter.h"

#include "src/platform/positioned_io.h"
#include "src/platform/temp_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <queue>
#include <span>

namespace scrivlet::large_file {
namespace {

constexpr std::size_t refs_per_read = 4096;

using Entry = LineSorter::Entry;

std::uint64_t prefix_of(std::string_view line)
{
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = (prefix << 8) | (i < line.size() ? static_cast<unsigned char>(line[i]) : 0U);
    return prefix;
}

// Lexicographic order of the lines' bytes, a prefix first.
bool less(std::string_view text, const Entry& a, const Entry& b)
{
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix;
    return text.substr(a.line.offset, a.line.length) < text.substr(b.line.offset, b.line.length);
}

// Reads one spilled run back in order.
class RunReader {
public:
    RunReader(int fd, std::uint64_t count) : fd_(fd), remaining_(count) {}

    const Entry& current() const { return buffer_[position_]; }

    // Moves to the next reference; false at the run's end.
    Result<bool> advance()
    {
        if (++position_ < buffer_.size())
            return true;
        if (remaining_ == 0)
            return false;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, refs_per_read));
        buffer_.resize(take);
        const std::size_t bytes = take * sizeof(Entry);
        const auto read = platform::read_at(fd_, read_offset_, std::span(reinterpret_cast<char*>(buffer_.data()), bytes));
        if (!read)
            return tl::unexpected(system_error(read.error()));
        if (*read < bytes)
            return tl::unexpected(system_error(EIO));
        read_offset_ += bytes;
        remaining_ -= take;
        position_ = 0;
        return true;
    }

private:
    int fd_;
    std::uint64_t remaining_;
    std::uint64_t read_offset_ = 0;
    std::vector<Entry> buffer_;
    std::size_t position_ = 0;
};

} // namespace

void for_each_line(std::string_view text, const std::function<bool(const LineRef&)>& visit)
{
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

LineSorter::LineSorter(std::string_view text, std::uint64_t memory_bytes)
    : text_(text),
      run_capacity_(static_cast<std::size_t>(std::max<std::uint64_t>(memory_bytes / sizeof(Entry), 2)))
{
}

Result<void> LineSorter::push(const LineRef& line)
{
    run_.push_back(Entry{line, prefix_of(text_.substr(line.offset, line.length))});
    if (run_.size() < run_capacity_)
        return {};
    return spill_run();
}

void LineSorter::sort_run()
{
    std::stable_sort(run_.begin(), run_.end(), [this](const Entry& a, const Entry& b) { return less(text_, a, b); });
}

Result<void> LineSorter::spill_run()
{
    sort_run();
    auto fd = platform::create_anonymous_file();
    if (!fd)
        return tl::unexpected(system_error(fd.error()));
    const std::span bytes(reinterpret_cast<const char*>(run_.data()), run_.size() * sizeof(Entry));
    if (auto wrote = platform::write_all(fd->get(), bytes); !wrote)
        return tl::unexpected(system_error(wrote.error()));
    spills_.push_back(Spill{std::move(*fd), run_.size()});
    run_.clear();
    return {};
}

Result<void> LineSorter::finish(const Emit& emit)
{
    if (spills_.empty()) {
        sort_run();
        for (const Entry& entry : run_) {
            if (auto emitted = emit(entry.line); !emitted)
                return emitted;
        }
        return {};
    }
    if (!run_.empty()) {
        if (auto spilled = spill_run(); !spilled)
            return spilled;
    }
    return merge(emit);
}

Result<void> LineSorter::merge(const Emit& emit)
{
    std::vector<RunReader> readers;
    readers.reserve(spills_.size());
    for (const Spill& spill : spills_)
        readers.emplace_back(spill.fd.get(), spill.count);
    // Runs hold consecutive stretches of the text in order, so on equal
    // lines the earlier run goes first and the sort stays stable.
    const auto later = [&](std::size_t a, std::size_t b) {
        const Entry& x = readers[a].current();
        const Entry& y = readers[b].current();
        if (less(text_, y, x))
            return true;
        return !less(text_, x, y) && a > b;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heads(later);
    for (std::size_t i = 0; i < readers.size(); ++i) {
        auto ready = readers[i].advance();
        if (!ready)
            return tl::unexpected(ready.error());
        if (*ready)
            heads.push(i);
    }
    while (!heads.empty()) {
        const std::size_t i = heads.top();
        heads.pop();
        if (auto emitted = emit(readers[i].current().line); !emitted)
            return emitted;
        auto more = readers[i].advance();
        if (!more)
            return tl::unexpected(more.error());
        if (*more)
            heads.push(i);
    }
    return {};
}

} // namespace scrivlet::large_file
