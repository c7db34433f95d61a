/*
 * Times outside programs for comparison and keeps disk work from leaking between timed jobs.
 * time_shell hands its command to sh by way of time_command, which spawns the child, waits for it
 * and turns its exit status into seconds or -1. drop_file_pages belongs before a timed read, and
 * remove_settled goes between jobs; both return quietly when they cannot open what they need.
 */
#include "bench/common/reference_runs.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace scrivlet::bench {

double load_average()
{
    double load = -1;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

double time_command(const std::vector<std::string>& argv, const std::filesystem::path& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // The argument list must end in a null pointer. The others point into argv's strings, which
    // have to stay unchanged until the spawn.
    args.push_back(nullptr);
    std::string locale = "LC_ALL=C";
    std::string path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    // The child gets these two variables and nothing else from the caller's environment.
    char* env[] = {locale.data(), path.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // grep -c exits with 1 when nothing matched, which is no failure.
    const bool ran = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    return ran ? seconds : -1;
}

double time_shell(const std::string& command, const std::filesystem::path& output)
{
    return time_command({"sh", "-c", command}, output);
}

std::string shell_quote(std::string_view text)
{
    std::string quoted = "'";
    // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: it's becomes 'it'\''s'.
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void drop_file_pages(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Dirty pages are not dropped: write them out first.
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void remove_settled(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    // syncfs needs an open descriptor on the same file system, and the file itself is gone, so its
    // folder serves.
    const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    ::syncfs(folder);
    ::close(folder);
}

} // namespace scrivlet::bench
