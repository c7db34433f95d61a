#include "src/bigtext/scratch_release.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace scrivlet::bigtext {

namespace {

// Below this a file is freed faster than a helper starts.
constexpr std::uint64_t helper_bytes = 16 << 20;
// The helper holds the file this long, so that this process's own close,
// right after the helper started, is never the last one.
constexpr char helper_hold[] = "1";
constexpr int helper_fd = 3;

bool worth_a_helper(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_nlink == 0 && S_ISREG(status.st_mode)
        && std::uint64_t(status.st_blocks) * 512 >= helper_bytes;
}

// The helper gets the file and nothing else of ours: our locks, pipes and
// sockets must not live on in it while the freeing takes.
bool spawn_holder(int fd, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return false;
    bool ready = true;
    for (int stdio = 0; stdio < helper_fd && ready; ++stdio)
        ready =
            ::posix_spawn_file_actions_addopen(&actions, stdio, "/dev/null", stdio == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
    ready = ready && ::posix_spawn_file_actions_adddup2(&actions, fd, helper_fd) == 0
        && ::posix_spawn_file_actions_addclosefrom_np(&actions, helper_fd + 1) == 0;
    char sleep_path[] = "/bin/sleep";
    char hold[sizeof helper_hold];
    std::copy(std::begin(helper_hold), std::end(helper_hold), hold);
    char* argv[] = {sleep_path, hold, nullptr};
    const bool spawned = ready && ::posix_spawn(&pid, sleep_path, &actions, nullptr, argv, environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

} // namespace

void release_scratch_file(platform::UniqueFd file)
{
    if (!file || !worth_a_helper(file.get()))
        return;
    pid_t pid = 0;
    if (!spawn_holder(file.get(), pid))
        return;
    file.reset();
    // Nobody else reaps it; at the end of this process it goes to init.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

} // namespace scrivlet::bigtext
