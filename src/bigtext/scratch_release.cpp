#include "src/bigtext/scratch_release.h"

#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace scrivlet::bigtext {

namespace {

// Below this a file is freed faster than a helper starts.
constexpr std::uint64_t helper_bytes = 16 << 20;
constexpr int helper_fd = 3;

bool worth_a_helper(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_nlink == 0 && S_ISREG(status.st_mode)
        && std::uint64_t(status.st_blocks) * 512 >= helper_bytes;
}

// The helper reads its standard input to the end while holding the file as
// descriptor 3, and gets nothing else of ours: our locks, pipes and sockets
// must not live on in it while the freeing takes.
bool spawn_holder(int fd, int input, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return false;
    const bool ready = ::posix_spawn_file_actions_adddup2(&actions, input, 0) == 0
        && ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0
        && ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0
        && ::posix_spawn_file_actions_adddup2(&actions, fd, helper_fd) == 0
        && ::posix_spawn_file_actions_addclosefrom_np(&actions, helper_fd + 1) == 0;
    char cat_path[] = "/bin/cat";
    char* argv[] = {cat_path, nullptr};
    const bool spawned = ready && ::posix_spawn(&pid, cat_path, &actions, nullptr, argv, environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// Helpers not yet reaped. Each release reaps those that have ended, so no
// waiting thread outlives its work; any left at our end go to init.
void reap_and_add(pid_t started)
{
    static std::mutex guard;
    static std::vector<pid_t> running;
    const std::lock_guard lock(guard);
    std::erase_if(running, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    if (started > 0)
        running.push_back(started);
}

} // namespace

void release_scratch_file(platform::UniqueFd file)
{
    if (!file || !worth_a_helper(file.get()))
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    platform::UniqueFd input(ends[0]);
    platform::UniqueFd hold(ends[1]);
    pid_t pid = 0;
    if (!spawn_holder(file.get(), input.get(), pid))
        return;
    // Our descriptor goes first; the end of the helper's input then lets it
    // end, and its end is the file's last close.
    file.reset();
    hold.reset();
    reap_and_add(pid);
}

} // namespace scrivlet::bigtext
