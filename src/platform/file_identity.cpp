/*
 * Fills a FileStatus from statx or fstat, for an open descriptor or a path, and compares two of
 * them. Device and inode tell whether they are the same file; size and modification time added to
 * these tell whether it is the same version. The statx route can also give the creation time.
 */
#include "src/platform/file_identity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace scrivlet::platform {
namespace {

constexpr std::int64_t nanoseconds(const struct statx_timestamp& time)
{
    // 2 s and 5 ns give 2,000,000,005; 64 bits hold such times until the year 2262.
    return time.tv_sec * 1'000'000'000LL + time.tv_nsec;
}

tl::expected<FileStatus, std::error_code> query(int dir_fd, const char* path, int flags)
{
    struct statx info {};
    if (::statx(dir_fd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return tl::unexpected(std::error_code(errno, std::system_category()));
    FileStatus status;
    // Joined into one number like the st_dev of fstat, so statuses from both routes compare.
    status.device = ::makedev(info.stx_dev_major, info.stx_dev_minor);
    status.inode = info.stx_ino;
    status.size = info.stx_size;
    status.modified_ns = nanoseconds(info.stx_mtime);
    // Not every filesystem keeps a birth time; without the bit, `created_ns` stays at its default.
    if (info.stx_mask & STATX_BTIME)
        status.created_ns = nanoseconds(info.stx_btime);
    status.mode = info.stx_mode;
    return status;
}

} // namespace

bool FileStatus::is_regular() const
{
    return S_ISREG(mode);
}
bool FileStatus::is_directory() const
{
    return S_ISDIR(mode);
}
bool FileStatus::is_symlink() const
{
    return S_ISLNK(mode);
}
bool FileStatus::is_writable_by_anyone() const
{
    // Tests the write bits of owner, group and others: 0644 passes, 0444 does not. It does not
    // tell whether this process may write.
    return (mode & 0222) != 0;
}

bool FileStatus::same_file_as(const FileStatus& other) const
{
    return device == other.device && inode == other.inode;
}

bool FileStatus::same_version_as(const FileStatus& other) const
{
    // Mode and creation time are left out, so a chmod alone keeps the version.
    return same_file_as(other) && size == other.size && modified_ns == other.modified_ns;
}

FileStatus status_from(const struct stat& info)
{
    FileStatus status;
    status.device = info.st_dev;
    status.inode = info.st_ino;
    status.size = std::uint64_t(info.st_size);
    status.modified_ns = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
    status.mode = info.st_mode;
    return status;
}

tl::expected<FileStatus, std::error_code> file_status(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return tl::unexpected(std::error_code(errno, std::system_category()));
    return status_from(info);
}

tl::expected<FileStatus, std::error_code> file_status_with_birth(int fd)
{
    // With AT_EMPTY_PATH the empty path makes statx describe `fd` itself.
    return query(fd, "", AT_EMPTY_PATH);
}

tl::expected<FileStatus, std::error_code> link_status(const std::filesystem::path& path)
{
    // A symbolic link is described itself, not its target.
    return query(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

} // namespace scrivlet::platform
