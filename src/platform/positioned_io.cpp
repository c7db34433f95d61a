/*
 * Reads, writes and copies whole byte ranges over system calls that may do only part of the work.
 * Two loops carry the progress: write_fully until all bytes are out, transfer_until_end until the
 * length is reached or the source ends. The public functions supply the system call as a lambda
 * and add the bytes done to their offsets.
 */
#include "src/platform/positioned_io.h"

#include <cerrno>
#include <unistd.h>

namespace scrivlet::platform {
namespace {

std::error_code last_error()
{
    return {errno, std::system_category()};
}

// Repeats a write until every byte is out; interrupted writes are retried.
template <class Write>
tl::expected<void, std::error_code> write_fully(std::span<const char> bytes, Write write)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The callback gets both the remaining bytes and the count done; positioned writes need
        // the count for their offset, plain writes ignore it.
        const ssize_t put = write(bytes.data() + done, bytes.size() - done, done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(last_error());
        }
        done += std::size_t(put);
    }
    return {};
}

// Repeats a read or copy until `length` bytes are done or the source ends;
// interrupted calls are retried. Returns the number done.
template <class Transfer>
tl::expected<std::uint64_t, std::error_code> transfer_until_end(std::uint64_t length, Transfer transfer)
{
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t got = transfer(done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // An error after partial progress returns just the error, not the count already done.
            return tl::unexpected(last_error());
        }
        // Zero is the end of the source, not an error: asking for 100 bytes of a 60-byte file
        // returns 60.
        if (got == 0)
            break;
        done += std::uint64_t(got);
    }
    return done;
}

} // namespace

tl::expected<std::size_t, std::error_code> read_at(int fd, std::uint64_t offset, std::span<char> buffer)
{
    return transfer_until_end(buffer.size(), [&](std::uint64_t done) {
        return ::pread(fd, buffer.data() + done, buffer.size() - done, off_t(offset + done));
    });
}

tl::expected<void, std::error_code> write_all_at(int fd, std::uint64_t offset, std::span<const char> bytes)
{
    return write_fully(bytes, [&](const char* data, std::size_t length, std::size_t done) {
        return ::pwrite(fd, data, length, off_t(offset + done));
    });
}

tl::expected<void, std::error_code> write_all(int fd, std::span<const char> bytes)
{
    return write_fully(
        bytes, [&](const char* data, std::size_t length, std::size_t) { return ::write(fd, data, length); });
}

tl::expected<std::uint64_t, std::error_code> copy_range(
    int from, std::uint64_t from_offset, int to, std::uint64_t to_offset, std::uint64_t length)
{
    return transfer_until_end(length, [&](std::uint64_t done) {
        // The kernel advances these local copies instead of the descriptors' own positions, which
        // stay unchanged. Each pass derives them anew from done.
        auto in = static_cast<off64_t>(from_offset + done);
        auto out = static_cast<off64_t>(to_offset + done);
        return ::copy_file_range(from, &in, to, &out, length - done, 0);
    });
}

bool cannot_copy_in_kernel(const std::error_code& error)
{
    // Error values have meaning only within their category; the loops above report errno in the
    // system category.
    if (error.category() != std::system_category())
        return false;
    const int code = error.value();
    return code == EXDEV || code == EINVAL || code == EOPNOTSUPP || code == ENOSYS;
}

} // namespace scrivlet::platform
