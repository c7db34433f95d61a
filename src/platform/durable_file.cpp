#include "src/platform/durable_file.h"

#include "src/platform/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace scrivlet::platform {

std::string error_text(int error_number)
{
    return std::strerror(error_number);
}

IoResult flush_file(int fd)
{
    if (::fsync(fd) != 0)
        return tl::unexpected("fsync: " + error_text(errno));
    return {};
}

IoResult flush_directory(const std::filesystem::path& directory)
{
    const auto folder = directory.empty() ? std::filesystem::path(".") : directory;
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return tl::unexpected("open folder: " + error_text(errno));
    return flush_file(fd.get());
}

IoResult rename_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return tl::unexpected("rename: " + error_text(errno));
    return flush_directory(to.parent_path());
}

int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // Filesystems without RENAME_NOREPLACE: a hard link fails when the
    // target exists, which gives the same guarantee.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

IoResult rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (const int error = move_no_replace(from, to); error != 0)
        return tl::unexpected("rename: " + error_text(error));
    return flush_directory(to.parent_path());
}

} // namespace scrivlet::platform
