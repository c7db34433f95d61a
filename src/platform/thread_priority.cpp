#include "src/platform/thread_priority.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace scrivlet::platform {

bool lower_this_thread_priority(int steps)
{
    // On Linux a nice level belongs to a thread, named by its own id.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0)
        return false;
    return ::setpriority(PRIO_PROCESS, thread, current + steps) == 0;
}

} // namespace scrivlet::platform
