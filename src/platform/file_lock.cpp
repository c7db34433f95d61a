/*
 * Takes a non-blocking flock on a descriptor, retrying interrupted calls and giving a lock held
 * elsewhere its own portable error, apart from other system failures.
 */
#include "src/platform/file_lock.h"

#include <cerrno>
#include <sys/file.h>

namespace scrivlet::platform {

tl::expected<void, std::error_code> try_lock_exclusive(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return tl::unexpected(std::make_error_code(std::errc::operation_would_block));
        return tl::unexpected(std::error_code(errno, std::system_category()));
    }
    return {};
}

} // namespace scrivlet::platform
