/*
 * Writes sorted lines as compact records into scratch files and reads each run back from its
 * front. `SpillFile` gathers records in a buffer and books the bytes before writing them at the
 * file's end; a writer must call `flush` before its runs are read. `RunReader` refills its own
 * buffer from the run's part of the file and rebuilds one line at a time, adding the run's base to
 * the stored line number.
 */
#include "src/bigtext/line_sort_spill.h"

#include "src/platform/positioned_io.h"
#include "src/platform/temp_file.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace scrivlet::bigtext::detail {
namespace {

// Also the limit that triggers a flush. The largest record, 24 bytes of header and 4096 of text,
// fits easily.
constexpr std::size_t spill_buffer = 1 << 20;
// Longer lines travel through the spill files as their first bytes and
// their place in the text, so a merge buffer never has to hold a whole one.
constexpr std::size_t inline_limit = 4096;
constexpr std::size_t record_header = 16;

// Spill records are read back by the process that wrote them, so fields are
// kept in this machine's byte order.
void put_u64(char* out, std::uint64_t value)
{
    std::memcpy(out, &value, sizeof value);
}

// Copies instead of casting because records aren't aligned: a 5-byte line takes 21 bytes, so the
// next header starts at an odd place.
std::uint64_t get_u64(const char* in)
{
    std::uint64_t value = 0;
    std::memcpy(&value, in, sizeof value);
    return value;
}

} // namespace

tl::unexpected<SortError> fail(SortFailure failure, std::error_code code)
{
    return tl::unexpected(SortError{failure, code});
}

tl::unexpected<SortError> cancelled()
{
    return fail(SortFailure::Cancelled);
}

// If the given folder can't take the file, the default place is tried, and the error returned is
// that of the last attempt.
SortResult<std::shared_ptr<SpillFile>> SpillFile::create(const std::filesystem::path& folder, Accounting& accounting)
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

SortResult<void> SpillFile::append(
    std::uint64_t number, std::uint64_t length, std::uint64_t offset, std::string_view bytes)
{
    char header[record_header + 8];
    put_u64(header, number);
    put_u64(header + 8, length);
    std::size_t header_size = record_header;
    // `length` stays the full one though the bytes are cut: a 10000-byte line becomes a record of
    // 24 + 4096 bytes. At exactly 4096 the line is whole and carries no offset.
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

// Moves bytes from the buffer's share of `size` to the written share, so run offsets taken earlier
// still hold.
SortResult<void> SpillFile::flush()
{
    if (buffer_.empty())
        return {};
    if (auto wrote = write_out(buffer_); !wrote)
        return wrote;
    buffer_.clear();
    return {};
}

SortResult<void> SpillFile::write_out(std::string_view bytes)
{
    if (!accounting_->charge(bytes.size()))
        return fail(SortFailure::SpillLimit);
    // Counted before the write, so the destructor gives the booking back even if the write fails.
    charged_ += bytes.size();
    if (auto wrote = platform::write_all_at(fd_.get(), written_, bytes); !wrote)
        return fail(SortFailure::Io, wrote.error());
    written_ += bytes.size();
    return {};
}

// Unless the run is shorter, `buffer_size` must be at least 4120, the largest record, or `ensure`
// can't make room for it.
RunReader::RunReader(Run run, std::size_t buffer_size) : run_(std::move(run))
{
    buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size, run_.bytes)));
}

SortResult<bool> RunReader::next()
{
    // The previous record is dropped only now, so `line().bytes`, which points into the buffer,
    // holds until the next call.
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
        // The header is found afresh through `position_`, since `ensure` may have moved it to the
        // front.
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

SortResult<void> RunReader::ensure(std::size_t wanted)
{
    if (fill_ - position_ >= wanted)
        return {};
    // With 6 unread bytes at the end of a 65536-byte buffer and 16 wanted, the 6 move to the front
    // and up to 65530 are read after them.
    std::memmove(buffer_.data(), buffer_.data() + position_, fill_ - position_);
    fill_ -= position_;
    position_ = 0;
    while (fill_ < wanted) {
        // Stops at the run's end, as other runs may follow in the same file. Nothing left to take
        // means a record was cut short.
        const std::uint64_t take = std::min<std::uint64_t>(buffer_.size() - fill_, run_.bytes - read_);
        if (take == 0)
            return fail(SortFailure::Truncated);
        const auto got = platform::read_at(
            run_.file->fd(), run_.offset + read_, std::span(buffer_.data() + fill_, static_cast<std::size_t>(take)));
        if (!got)
            return fail(SortFailure::Io, got.error());
        if (*got == 0)
            return fail(SortFailure::Truncated);
        fill_ += *got;
        read_ += *got;
    }
    return {};
}

} // namespace scrivlet::bigtext::detail
