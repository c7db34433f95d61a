#include "src/platform/temp_file.h"

#include "src/platform/secure_random.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace scrivlet::platform {
namespace {

std::error_code last_error()
{
    return {errno, std::system_category()};
}

std::filesystem::path temporary_folder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path("/tmp");
}

} // namespace

tl::expected<TempFile, std::error_code> TempFile::create_in(const std::filesystem::path& folder,
                                                            std::string_view prefix, unsigned mode)
{
    const auto base = folder.empty() ? std::filesystem::path(".") : folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto path = base / (std::string(prefix) + random_alphanumeric(6));
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return TempFile(std::move(path), UniqueFd(fd));
        if (errno != EEXIST)
            return tl::unexpected(last_error());
    }
    return tl::unexpected(std::make_error_code(std::errc::file_exists));
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), kept_(std::exchange(other.kept_, true))
{
}

TempFile& TempFile::operator=(TempFile&& other) noexcept
{
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        fd_ = std::move(other.fd_);
        kept_ = std::exchange(other.kept_, true);
    }
    return *this;
}

TempFile::~TempFile()
{
    remove();
}

void TempFile::remove()
{
    fd_.reset();
    if (!kept_ && !path_.empty())
        ::unlink(path_.c_str());
    kept_ = true;
}

tl::expected<UniqueFd, std::error_code> create_anonymous_file()
{
    const auto folder = temporary_folder();
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return UniqueFd(fd);
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return tl::unexpected(last_error());
    // File systems without unnamed files: create a named one and unlink it.
    auto named = TempFile::create_in(folder, ".scrivlet-scratch-");
    if (!named)
        return tl::unexpected(named.error());
    UniqueFd duplicate(::fcntl(named->fd(), F_DUPFD_CLOEXEC, 0));
    if (!duplicate)
        return tl::unexpected(last_error());
    return duplicate; // `named` unlinks the path on return
}

} // namespace scrivlet::platform
