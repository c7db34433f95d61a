/*
 * Creates a folder for its owner alone, after creating its parents with default permissions.
 */
#include "src/platform/private_folder.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivlet::platform {

std::error_code create_private_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), error);
    if (error)
        return error;
    if (::mkdir(folder.c_str(), 0700) == 0)
        return {};
    struct stat info {};
    if (errno != EEXIST || ::stat(folder.c_str(), &info) != 0)
        return {errno, std::system_category()};
    // Removes group and other access from the user's own folder, adding no owner bits: 0755
    // becomes 0700, 0550 becomes 0500.
    if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        ::chmod(folder.c_str(), info.st_mode & 0700);
    return {};
}

} // namespace scrivlet::platform
