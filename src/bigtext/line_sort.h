#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <tl/expected.hpp>

namespace scrivlet::bigtext {

// Where a line ends.
enum class LineBreaks : std::uint8_t {
    LineFeed, // at LF; a CR before it stays part of the line
    Any, // at LF, at CR, or at CR LF taken together
};

// One line: where its bytes lie (its break left out) and its number from 0.
struct LineRef {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t number = 0;
};

// Finds line ends in a text in memory. The next LF and CR are remembered,
// so a text with only one kind of break is not searched for the other at
// every line.
class LineCutter {
public:
    LineCutter(std::string_view text, LineBreaks breaks) : text_(text), breaks_(breaks) {}

    // The end of the line that starts at `from` (before the end) and where
    // the next line starts.
    std::pair<std::uint64_t, std::uint64_t> cut(std::uint64_t from);

private:
    std::uint64_t find(std::uint64_t from, char byte) const;

    std::string_view text_;
    LineBreaks breaks_;
    std::uint64_t next_lf_ = 0;
    std::uint64_t next_cr_ = 0;
    bool lf_known_ = false;
    bool cr_known_ = false;
};

// The lines of a text in memory, one at a time. A final piece without a
// break is a line; a final break begins no empty line.
class LineWalker {
public:
    LineWalker(std::string_view text, LineBreaks breaks, std::uint64_t first = 0)
        : cutter_(text, breaks),
          size_(text.size()),
          position_(std::min<std::uint64_t>(first, text.size()))
    {
    }

    std::optional<LineRef> next()
    {
        if (position_ >= size_)
            return std::nullopt;
        const auto [stop, after] = cutter_.cut(position_);
        const LineRef line{position_, stop - position_, number_++};
        position_ = after;
        return line;
    }

private:
    LineCutter cutter_;
    std::uint64_t size_;
    std::uint64_t position_;
    std::uint64_t number_ = 0;
};

enum class SortFailure : std::uint8_t {
    Cancelled, // the stop token asked
    Io, // a spill file or the text could not be read or written
    Truncated, // a spill file or the text ended early
    SpillLimit, // the spill account refused more bytes
    NoMemory, // the memory for a run could not be had
    Stopped, // the visitor asked to stop
};

struct SortError {
    SortFailure failure = SortFailure::Io;
    std::error_code code;
};

template <typename T>
using SortResult = tl::expected<T, SortError>;

// The text to sort: lying in memory, or read in pieces.
class TextSource {
public:
    virtual ~TextSource() = default;
    virtual std::uint64_t size() const = 0;
    // The bytes [offset, offset + length): a view into the text when it lies
    // in memory, else read into `buffer`.
    virtual SortResult<std::string_view> read(std::uint64_t offset, std::size_t length, std::string& buffer) const = 0;
    // The sort will not look at these bytes again soon: a map can give the
    // pages back.
    virtual void done_with(std::uint64_t /*offset*/, std::uint64_t /*length*/) const {}
    virtual bool in_memory() const { return false; }
};

// A text that lies whole in memory, usually a map.
class MemoryText final : public TextSource {
public:
    explicit MemoryText(std::string_view text, std::function<void(std::uint64_t, std::uint64_t)> done_with = {})
        : text_(text),
          done_with_(std::move(done_with))
    {
    }

    std::uint64_t size() const override { return text_.size(); }
    SortResult<std::string_view> read(std::uint64_t offset, std::size_t length, std::string&) const override
    {
        return text_.substr(static_cast<std::size_t>(offset), length);
    }
    void done_with(std::uint64_t offset, std::uint64_t length) const override
    {
        if (done_with_)
            done_with_(offset, length);
    }
    bool in_memory() const override { return true; }

private:
    std::string_view text_;
    std::function<void(std::uint64_t, std::uint64_t)> done_with_;
};

// Books the bytes of spill files: `charge` before they are written (false
// refuses them), `release` when a spill file goes away. Never called from
// two threads at once.
class SpillAccount {
public:
    virtual ~SpillAccount() = default;
    virtual bool charge(std::uint64_t bytes) = 0;
    virtual void release(std::uint64_t bytes) = 0;
};

struct SortOptions {
    LineBreaks breaks = LineBreaks::LineFeed;
    // Where the first line starts, past a byte-order mark.
    std::uint64_t first = 0;
    // Greatest first; equal lines still keep their text order.
    bool descending = false;
    // Memory for line references and merge buffers together; a text in
    // memory is read where it lies.
    std::uint64_t memory_bytes = 256ULL << 20;
    // At most this many lines in one sorted run; 0 lets the memory decide.
    std::uint64_t run_lines = 0;
    // Threads that sort runs at once, the calling one included.
    unsigned threads = 1;
    // Where the unnamed spill files go (the system's temporary folder when
    // empty); the spilled lines take about as much room as the text.
    std::filesystem::path scratch_folder;
    std::stop_token stop;
    // Progress from 0 to 1, called often on the calling thread.
    std::function<void(float)> progress;
    SpillAccount* account = nullptr;
};

// A line in sorted order. `bytes` is the whole line, or only its first bytes
// when it was too long to carry along: the rest lies in the text.
struct SortedLine {
    std::uint64_t number = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string_view bytes;

    bool whole() const { return bytes.size() == length; }
};

// Returns false to stop the sort.
using SortedLineVisitor = std::function<bool(const SortedLine&)>;

// Visits the lines of `text` in the order of their bytes, a line before
// every longer line it begins, equal lines in text order. Threads sort runs
// of lines in memory; a text of more than one run spills them to scratch
// files with the lines' bytes and merges them reading each from the front,
// so resident memory stays near `memory_bytes` for any text size and the
// text is read once, in order. Returns the number of lines.
SortResult<std::uint64_t> sort_lines(
    const TextSource& text, const SortOptions& options, const SortedLineVisitor& visit);

// Visits, in increasing order, the numbers of the lines that are the first
// of their kind, in the same bounded memory. Progress reaches 1 before the
// first number is visited. Returns the number of lines.
SortResult<std::uint64_t> first_occurrences(
    const TextSource& text, const SortOptions& options, const std::function<bool(std::uint64_t number)>& visit);

} // namespace scrivlet::bigtext
