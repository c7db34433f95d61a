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

} // namespace

tl::expected<std::size_t, std::error_code> read_at(int fd, std::uint64_t offset, std::span<char> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(last_error());
        }
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

tl::expected<void, std::error_code> write_all_at(int fd, std::uint64_t offset, std::span<const char> bytes)
{
    return write_fully(bytes, [&](const char* data, std::size_t length, std::size_t done) {
        return ::pwrite(fd, data, length, off_t(offset + done));
    });
}

tl::expected<void, std::error_code> write_all(int fd, std::span<const char> bytes)
{
    return write_fully(bytes, [&](const char* data, std::size_t length, std::size_t) {
        return ::write(fd, data, length);
    });
}

} // namespace scrivlet::platform
