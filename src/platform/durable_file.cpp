/*
 * Turns the -1 and errno of the durable steps into error codes and puts the steps in order: first
 * the move, then the flush of the target's folder. A failed move returns before any flush, while a
 * failed flush is reported with the file already at its new name. The file's own data is not
 * flushed by a move, so callers do that beforehand with flush_file.
 */
#include "src/platform/durable_file.h"

#include "src/platform/durable_steps.h"
#include "src/platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace scrivlet::platform {

namespace {

tl::unexpected<std::error_code> system_error(int error_number)
{
    return tl::unexpected(std::error_code(error_number, std::system_category()));
}

} // namespace

IoResult flush_file(int fd)
{
    if (sync_descriptor(fd) != 0)
        return system_error(errno);
    return {};
}

IoResult flush_directory(const std::filesystem::path& directory)
{
    // The parent of a bare name such as "a.txt" is an empty path, which open would refuse; it
    // means the current folder.
    const auto folder = directory.empty() ? std::filesystem::path(".") : directory;
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return system_error(errno);
    return flush_file(fd.get());
}

IoResult rename_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (move_replacing(from.c_str(), to.c_str()) != 0)
        return system_error(errno);
    return flush_directory(to.parent_path());
}

int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (move_not_replacing(from.c_str(), to.c_str()) == 0)
        return 0;
    // EEXIST returns here; just the two errors that can mean an unsupported flag lead on to the
    // link.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // Filesystems without RENAME_NOREPLACE: a hard link fails when the
    // target exists, which gives the same guarantee.
    if (link_not_replacing(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

IoResult rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (const int error = move_no_replace(from, to); error != 0)
        return system_error(error);
    return flush_directory(to.parent_path());
}

} // namespace scrivlet::platform
