/*
 * Closes the descriptor already held, if any, before storing the new one.
 */
#include "src/platform/unique_fd.h"

#include <unistd.h>

namespace scrivlet::platform {

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

} // namespace scrivlet::platform
