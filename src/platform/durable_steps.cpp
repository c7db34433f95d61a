/*
 * Wraps the system calls that flush and move files, with two hooks around them: before the call a
 * step may be refused with a set errno, and after a success it may be recorded. FailingStep and
 * StepRecorder switch these hooks on in their constructors and off in their destructors. The state
 * is global, so they affect the steps of all threads.
 */
#include "src/platform/durable_steps.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace scrivlet::platform {
namespace {

// The errno value each step fails with; 0 lets it run.
std::array<std::atomic<int>, 3> failing_steps{};

std::atomic<int>& failure_of(DurableStep step)
{
    // The enum value is the index, so a new DurableStep needs a larger array.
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
    // A descriptor that fstat rejects counts as a file; fsync then reports the error itself.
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

std::atomic<bool> recording{false};
std::mutex recorded_mutex;
std::vector<RecordedStep> recorded;

std::string descriptor_path(int fd)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::array<char, 4096> target{};
    // readlink writes no terminating null, so the returned length bounds the string.
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : std::string();
}

// Records a step that succeeded; `result` is the system call's, passed on.
int record(int result, DurableStep step, std::string path)
{
    if (result != 0 || !recording.load(std::memory_order_relaxed))
        return result;
    const std::lock_guard lock(recorded_mutex);
    recorded.push_back({step, std::move(path), std::this_thread::get_id()});
    return result;
}

} // namespace

int sync_descriptor(int fd)
{
    // Telling a folder from a file costs an fstat, spent here only while some step is set to fail.
    if (any_failing() && refused(flush_step(fd)))
        return -1;
    const int result = ::fsync(fd);
    // Checked before record is called, because its arguments would need further system calls.
    if (!recording.load(std::memory_order_relaxed))
        return result;
    return record(result, flush_step(fd), descriptor_path(fd));
}

int move_replacing(const char* from, const char* to)
{
    if (refused(DurableStep::Move))
        return -1;
    return record(::rename(from, to), DurableStep::Move, to);
}

int move_not_replacing(const char* from, const char* to)
{
    if (refused(DurableStep::Move))
        return -1;
    return record(::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE), DurableStep::Move, to);
}

int link_not_replacing(const char* from, const char* to)
{
    // Shares Move with the renames: a FailingStep with EINVAL sends move_no_replace on to this
    // link, which then fails with EINVAL too.
    if (refused(DurableStep::Move))
        return -1;
    return record(::linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW), DurableStep::Move, to);
}

FailingStep::FailingStep(DurableStep step, int error_number) : step_(step)
{
    failure_of(step_).store(error_number);
}

FailingStep::~FailingStep()
{
    // Resets to 0, not to an earlier value, so a second FailingStep for the same step would end
    // the first one's effect.
    failure_of(step_).store(0);
}

StepRecorder::StepRecorder()
{
    const std::lock_guard lock(recorded_mutex);
    recorded.clear();
    recording.store(true);
}

StepRecorder::~StepRecorder()
{
    // Recording stops before the list is emptied. A step already past its check may still append
    // afterwards, which is why the constructor clears as well.
    recording.store(false);
    const std::lock_guard lock(recorded_mutex);
    recorded.clear();
}

std::vector<RecordedStep> StepRecorder::steps() const
{
    const std::lock_guard lock(recorded_mutex);
    return recorded;
}

} // namespace scrivlet::platform
