/*
 * Reads a regular file into a string in blocks, giving either the complete content or nothing.
 */
#include "src/settings/profile_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/platform/unique_fd.h"

namespace scrivlet {

std::optional<std::string> read_profile_file(const std::filesystem::path& path)
{
    // Non-blocking, so that a FIFO in the file's place cannot hang start-up.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return std::nullopt;
    struct stat info {};
    // Asking the open descriptor, not the path, ensures that the file checked is the one read.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;

    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0)
            return bytes;
        // A signal may interrupt the read, which is retried; other errors discard the bytes
        // gathered so far.
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace scrivlet
