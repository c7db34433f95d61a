/*
 * Collects a job's output in an anonymous scratch file and charges each byte to a shared budget
 * before it is written. Small writes gather in a buffer; large ones and file-to-file copies go
 * straight to the file, after a flush that keeps the bytes in order. Call finish_bulk_output once
 * all is written, then take_file to keep the result; a writer destroyed with its file still inside
 * releases the file and returns its charge.
 */
#include "engine/bulk/bulk_writer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

#include "src/bigtext/scratch_release.h"
#include "src/platform/positioned_io.h"
#include "src/platform/temp_file.h"

namespace scrivlet::engine {

tl::expected<platform::UniqueFd, BulkError> create_bulk_scratch_file()
{
    auto file = platform::create_anonymous_file();
    if (!file)
        return tl::unexpected(BulkError::io(IoError::from(file.error())));
    return std::move(*file);
}

BulkWriter::BulkWriter(platform::UniqueFd file, ScratchBudget& budget)
    : buffer_(std::make_unique<char[]>(buffer_size)),
      file_(std::move(file)),
      budget_(&budget)
{
}

// Both writers point at the same budget afterwards, so the source's written_ must drop to 0 or the
// charge would be given back twice.
BulkWriter::BulkWriter(BulkWriter&& other) noexcept
    : buffer_(std::move(other.buffer_)),
      buffered_(std::exchange(other.buffered_, 0)),
      file_(std::move(other.file_)),
      budget_(other.budget_),
      written_(std::exchange(other.written_, 0))
{
}

BulkWriter::~BulkWriter()
{
    budget_->release(written_);
    bigtext::release_scratch_file(std::move(file_));
}

tl::expected<void, BulkError> BulkWriter::write_limited(std::string_view bytes)
{
    if (auto charged = budget_->charge(bytes.size()); !charged)
        return charged;
    // Counted as soon as it is charged, not when it reaches the file, so that the destructor
    // returns the full charge after a failed write too.
    written_ += bytes.size();
    if (buffered_ + bytes.size() <= buffer_size) {
        std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
        buffered_ += bytes.size();
        return {};
    }
    if (auto flushed = flush(); !flushed)
        return flushed;
    // A piece that would fill the buffer anyway gains nothing from being copied into it.
    if (bytes.size() >= buffer_size) {
        if (auto done = platform::write_all(file_.get(), bytes); !done)
            return tl::unexpected(BulkError::io(IoError::from(done.error())));
        return {};
    }
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    buffered_ = bytes.size();
    return {};
}

tl::expected<void, BulkError> BulkWriter::copy_limited(int source, std::uint64_t offset, std::uint64_t length)
{
    if (auto charged = budget_->charge(length); !charged)
        return charged;
    written_ += length;
    // The kernel copy lands at the file's current position, so buffered bytes must get there
    // first.
    if (auto flushed = flush(); !flushed)
        return flushed;
    auto from = static_cast<loff_t>(offset);
    while (length > 0) {
        // The kernel advances `from` and leaves the source's own file position alone, while the
        // null offset makes the output append at its current position. One call may copy less than
        // asked, hence the loop.
        const ssize_t copied = ::copy_file_range(source, &from, file_.get(), nullptr, length, 0);
        if (copied > 0) {
            length -= std::uint64_t(copied);
            continue;
        }
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied == 0)
            return tl::unexpected(BulkError::io(IoError::unexpected_eof()));
        // Files the kernel cannot copy between go through a buffer.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return tl::unexpected(BulkError::io(IoError::from_errno(errno)));
        // `from` and `length` already account for what the kernel copied, so the fallback
        // continues there and repeats nothing.
        return copy_through_buffer(source, std::uint64_t(from), length);
    }
    return {};
}

tl::expected<void, BulkError> BulkWriter::copy_through_buffer(int source, std::uint64_t offset, std::uint64_t length)
{
    // At most 1 MiB: a rest of 2.5 MiB goes as 1, 1 and 0.5 MiB.
    std::vector<char> block(std::min<std::uint64_t>(length, 1 << 20));
    while (length > 0) {
        const std::size_t n = std::min<std::uint64_t>(length, block.size());
        auto read = platform::read_at(source, offset, {block.data(), n});
        if (!read)
            return tl::unexpected(BulkError::io(IoError::from(read.error())));
        if (*read < n)
            return tl::unexpected(BulkError::io(IoError::unexpected_eof()));
        if (auto done = platform::write_all(file_.get(), {block.data(), n}); !done)
            return tl::unexpected(BulkError::io(IoError::from(done.error())));
        offset += n;
        length -= n;
    }
    return {};
}

tl::expected<void, BulkError> BulkWriter::flush()
{
    if (buffered_ == 0)
        return {};
    auto done = platform::write_all(file_.get(), {buffer_.get(), buffered_});
    // Cleared even when the write failed, since part of the bytes may be in the file and a second
    // flush would write them again.
    buffered_ = 0;
    if (!done)
        return tl::unexpected(BulkError::io(IoError::from(done.error())));
    return {};
}

tl::expected<std::uint64_t, BulkError> BulkWriter::finish_bulk_output()
{
    if (auto flushed = flush(); !flushed)
        return tl::unexpected(flushed.error());
    // Rewinds for whoever takes the file; a write after this would land on the start of the
    // output.
    if (::lseek(file_.get(), 0, SEEK_SET) != 0) {
        auto error = BulkError::io(IoError::from_errno(errno));
        file_.reset();
        return tl::unexpected(error);
    }
    return written_;
}

platform::UniqueFd BulkWriter::take_file()
{
    // The file lives on, so its bytes stay charged to the budget. The length must be taken from
    // finish_bulk_output before this.
    written_ = 0;
    return std::move(file_);
}

} // namespace scrivlet::engine
