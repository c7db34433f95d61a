#include "src/platform/durable_steps.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivlet::platform {
namespace {

// The errno value each step fails with; 0 lets it run.
std::array<std::atomic<int>, 3> failing_steps{};

std::atomic<int>& failure_of(DurableStep step)
{
    return failing_steps[static_cast<std::size_t>(step)];
}

bool refused(DurableStep step)
{
    const int error = failure_of(step).load(std::memory_order_relaxed);
    if (error == 0)
        return false;
    errno = error;
    return true;
}

DurableStep flush_step(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? DurableStep::FolderFlush : DurableStep::FileFlush;
}

bool any_failing()
{
    for (const auto& error : failing_steps) {
        if (error.load(std::memory_order_relaxed) != 0)
            return true;
    }
    return false;
}

} // namespace

int sync_descriptor(int fd)
{
    if (any_failing() && refused(flush_step(fd)))
        return -1;
    return ::fsync(fd);
}

int move_replacing(const char* from, const char* to)
{
    if (refused(DurableStep::Move))
        return -1;
    return ::rename(from, to);
}

int move_not_replacing(const char* from, const char* to)
{
    if (refused(DurableStep::Move))
        return -1;
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int link_not_replacing(const char* from, const char* to)
{
    if (refused(DurableStep::Move))
        return -1;
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}

FailingStep::FailingStep(DurableStep step, int error_number) : step_(step)
{
    failure_of(step_).store(error_number);
}

FailingStep::~FailingStep()
{
    failure_of(step_).store(0);
}

} // namespace scrivlet::platform
