/*
 * Replaces a file by writing a temporary one in the same folder and publishing it under the
 * target's name. Both public functions go through write_replacing, which creates the folder,
 * inspects the target, compares versions, writes the bytes, settles mode and owner, and publishes
 * last. Each step returns early on error, so a failure before publishing leaves the target as it
 * was. The version handed back serves as `seen` for the next write.
 */
#include "src/util/atomic_write.h"

#include "src/platform/positioned_io.h"
#include "src/platform/private_folder.h"
#include "src/platform/temp_file.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivlet {
namespace {

using WriteResult = tl::expected<void, WriteError>;

tl::unexpected<WriteError> os_error(int error_number)
{
    return tl::unexpected(WriteError::system(error_number));
}

// The target's mode and owner, when it exists and may be replaced.
struct TargetInfo {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    platform::FileStatus version;
};

// An absent target is a success with an empty optional, which callers must tell apart from an
// error. lstat does not follow links, so a symbolic link fails the regular-file test and is
// refused instead of being replaced.
tl::expected<std::optional<TargetInfo>, WriteError> inspect_target(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return os_error(errno);
    }
    // Looks at the mode bits alone, not at who is asking: 0444 has none of the three write bits
    // and is refused, 0644 passes.
    const bool writable = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (!S_ISREG(info.st_mode) || !writable)
        return tl::unexpected(WriteError{WriteError::Kind::NotWritable});
    // The mask drops the file type and keeps permissions with the set-id and sticky bits: 0100644
    // becomes 0644.
    return TargetInfo{info.st_mode & 07777, info.st_uid, info.st_gid, platform::status_from(info)};
}

WriteResult copy_metadata(int fd, const TargetInfo& target)
{
    // The owner can only be given away with privileges; keeping the mode
    // matters more, so a refused chown is not an error.
    if (::fchown(fd, target.owner, target.group) != 0 && errno != EPERM)
        return os_error(errno);
    // Must follow fchown, because a change of owner can clear the set-user-ID and set-group-ID
    // bits that this call puts back.
    if (::fchmod(fd, target.mode) != 0)
        return os_error(errno);
    return {};
}

WriteResult create_folder(const std::filesystem::path& folder, FileAccess access)
{
    std::error_code error;
    if (access == FileAccess::Shared)
        std::filesystem::create_directories(folder, error);
    else
        error = platform::create_private_folder(folder);
    return error ? os_error(error.value()) : WriteResult{};
}

using Written = tl::expected<platform::FileStatus, WriteError>;

Written write_replacing(const std::filesystem::path& path, std::string_view bytes, FileAccess access,
    const std::optional<platform::FileStatus>& seen)
{
    // A bare file name has no parent, so the current folder stands in for it.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (auto created = create_folder(folder, access); !created)
        return tl::unexpected(created.error());

    auto target = inspect_target(path);
    if (!target)
        return tl::unexpected(target.error());
    // Compared only when the caller has a version and the target exists; a deleted file is
    // therefore no conflict and is created anew.
    if (seen && *target && !(*target)->version.same_version_as(*seen))
        return tl::unexpected(WriteError{WriteError::Kind::Changed});

    // A new shared file gets 0666 less the umask, for example 0644 with umask 022; over an
    // existing target that mode is replaced further down.
    auto temp = platform::TempFile::create_in(folder, access == FileAccess::Private ? 0600 : 0666);
    if (!temp) {
        if (temp.error() == std::errc::file_exists)
            return tl::unexpected(WriteError{WriteError::Kind::NoTemporaryName});
        return os_error(temp.error().value());
    }
    if (auto written = platform::write_all(temp->fd(), bytes); !written)
        return os_error(written.error().value());
    if (access == FileAccess::Private) {
        // Created 0600 less the umask; the owner must still be able to write it.
        if (::fchmod(temp->fd(), 0600) != 0)
            return os_error(errno);
    } else if (*target) {
        // Done on the temporary file, so the new content never appears under the target's name
        // with the wrong mode.
        if (auto copied = copy_metadata(temp->fd(), **target); !copied)
            return tl::unexpected(copied.error());
    }
    // The moves that follow keep the inode, its size and its time.
    auto version = platform::file_status(temp->fd());
    if (!version)
        return os_error(version.error().value());
    // The last step that can fail, and the first that touches the target's name.
    if (auto published = temp->publish(path); !published)
        return os_error(published.error().value());
    return *version;
}

} // namespace

tl::expected<void, WriteError> atomic_write(
    const std::filesystem::path& path, std::string_view bytes, FileAccess access)
{
    if (auto written = write_replacing(path, bytes, access, std::nullopt); !written)
        return tl::unexpected(written.error());
    return {};
}

tl::expected<platform::FileStatus, WriteError> atomic_write_over(
    const std::filesystem::path& path, std::string_view bytes, const std::optional<platform::FileStatus>& seen)
{
    return write_replacing(path, bytes, FileAccess::Shared, seen);
}

} // namespace scrivlet
