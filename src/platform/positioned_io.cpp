#include "src/platform/positioned_io.h"

#include <cerrno>
#include <unistd.h>

namespace scrivlet::platform {
namespace {

std::error_code last_error()
{
    return {errno, std::system_category()};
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
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(last_error());
        }
        done += std::size_t(put);
    }
    return {};
}

tl::expected<void, std::error_code> write_all(int fd, std::span<const char> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(last_error());
        }
        done += std::size_t(put);
    }
    return {};
}

} // namespace scrivlet::platform
