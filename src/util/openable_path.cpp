/*
 * Decides from a path what can be opened, and from an open descriptor whether its content is
 * generated by the kernel. Both share one list of file system types.
 */
#include "src/util/openable_path.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace scrivlet {
namespace {

bool is_pseudo_file_system(const struct statfs& info)
{
    return info.f_type == PROC_SUPER_MAGIC || info.f_type == SYSFS_MAGIC || info.f_type == DEBUGFS_MAGIC
        || info.f_type == TRACEFS_MAGIC;
}

bool on_pseudo_file_system(const std::filesystem::path& path)
{
    struct statfs info {};
    // A failed query counts as an ordinary file system.
    return ::statfs(path.c_str(), &info) == 0 && is_pseudo_file_system(info);
}

} // namespace

tl::expected<OpenableKind, OpenRefusal> check_openable(const std::filesystem::path& path)
{
    struct stat info {};
    // Any failure of stat ends here, a dangling link or an unreachable folder included.
    if (::stat(path.c_str(), &info) != 0)
        return tl::unexpected(OpenRefusal::Missing);
    if (S_ISDIR(info.st_mode))
        return OpenableKind::Folder;
    if (!S_ISREG(info.st_mode))
        return tl::unexpected(OpenRefusal::NotRegular);
    // Files under /proc report themselves as regular, so the mode alone cannot rule them out.
    if (on_pseudo_file_system(path))
        return tl::unexpected(OpenRefusal::PseudoFile);
    return OpenableKind::File;
}

bool is_pseudo_file(int fd)
{
    struct statfs info {};
    return ::fstatfs(fd, &info) == 0 && is_pseudo_file_system(info);
}

} // namespace scrivlet
