#include "src/util/atomic_write.h"

#include "src/platform/durable_file.h"
#include "src/platform/secure_random.h"
#include "src/platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivlet {
namespace {

using platform::UniqueFd;
using WriteResult = tl::expected<void, std::string>;

constexpr std::string_view kNotWritable = "目标不是可写的普通文件";
constexpr std::string_view kTempPrefix = ".scrivlet-";
constexpr std::size_t kTempRandomLength = 6;
constexpr int kMaxTempNames = 65536;

tl::unexpected<std::string> os_error(int error_number)
{
    return tl::unexpected(platform::error_text(error_number));
}

// The target's mode and owner, when it exists and may be replaced.
struct TargetInfo {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

tl::expected<std::optional<TargetInfo>, std::string> inspect_target(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return os_error(errno);
    }
    const bool writable = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (!S_ISREG(info.st_mode) || !writable)
        return tl::unexpected(std::string(kNotWritable));
    return TargetInfo{info.st_mode & 07777, info.st_uid, info.st_gid};
}

// A temporary file beside the target that removes itself unless committed.
class TempFile {
public:
    static tl::expected<TempFile, std::string> create(const std::filesystem::path& folder)
    {
        for (int attempt = 0; attempt < kMaxTempNames; ++attempt) {
            auto path = folder / (std::string(kTempPrefix) + platform::random_alphanumeric(kTempRandomLength));
            UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (fd)
                return TempFile(std::move(path), std::move(fd));
            if (errno != EEXIST)
                return os_error(errno);
        }
        return tl::unexpected(std::string("too many temporary files exist"));
    }

    TempFile(TempFile&& other) noexcept
        : path_(std::move(other.path_)), fd_(std::move(other.fd_)), committed_(std::exchange(other.committed_, true))
    {
    }
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile()
    {
        if (!committed_)
            ::unlink(path_.c_str());
    }

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_.get(); }
    void mark_committed() { committed_ = true; }

private:
    TempFile(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    std::filesystem::path path_;
    UniqueFd fd_;
    bool committed_ = false;
};

WriteResult write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

WriteResult copy_metadata(int fd, const TargetInfo& target)
{
    // The owner can only be given away with privileges; keeping the mode
    // matters more, so a refused chown is not an error.
    if (::fchown(fd, target.owner, target.group) != 0 && errno != EPERM)
        return os_error(errno);
    if (::fchmod(fd, target.mode) != 0)
        return os_error(errno);
    return {};
}

WriteResult create_folder(const std::filesystem::path& folder, FileAccess access)
{
    std::error_code error;
    if (access == FileAccess::Shared) {
        std::filesystem::create_directories(folder, error);
        return error ? os_error(error.value()) : WriteResult{};
    }
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), error);
    if (error)
        return os_error(error.value());
    if (::mkdir(folder.c_str(), 0700) == 0)
        return {};
    struct stat info {};
    if (errno != EEXIST || ::stat(folder.c_str(), &info) != 0)
        return os_error(errno);
    if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        ::chmod(folder.c_str(), info.st_mode & 0700);
    return {};
}

} // namespace

tl::expected<void, std::string> atomic_write(const std::filesystem::path& path, std::string_view bytes,
                                             FileAccess access)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (auto created = create_folder(folder, access); !created)
        return created;

    auto target = inspect_target(path);
    if (!target)
        return tl::unexpected(std::move(target.error()));

    auto temp = TempFile::create(folder);
    if (!temp)
        return tl::unexpected(std::move(temp.error()));

    if (auto written = write_all(temp->fd(), bytes); !written)
        return written;
    if (access == FileAccess::Private) {
        if (::fchmod(temp->fd(), 0600) != 0)
            return os_error(errno);
    } else if (*target) {
        if (auto copied = copy_metadata(temp->fd(), **target); !copied)
            return copied;
    }
    if (auto flushed = platform::flush_file(temp->fd()); !flushed)
        return flushed;
    if (::rename(temp->path().c_str(), path.c_str()) != 0)
        return os_error(errno);
    temp->mark_committed();
    return platform::flush_directory(folder);
}

} // namespace scrivlet
