#include "src/io/large_file/temp_output.h"

#include "src/platform/durable_file.h"
#include "src/platform/secure_random.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace scrivlet::large_file {
namespace {

constexpr std::size_t buffer_capacity = 8192;
constexpr int name_attempts = 16;

} // namespace

Result<TempOutput> TempOutput::create_in(const std::filesystem::path& folder)
{
    const std::filesystem::path base = folder.empty() ? std::filesystem::path(".") : folder;
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        auto path = base / (".scrivlet-" + platform::random_alphanumeric(6));
        // The umask decides the mode of a new file, as for any other save.
        platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd)
            return TempOutput(std::move(path), std::move(fd));
        if (errno != EEXIST)
            return tl::unexpected(system_error(errno));
    }
    return tl::unexpected(system_error(EEXIST));
}

TempOutput::TempOutput(std::filesystem::path path, platform::UniqueFd fd)
    : path_(std::move(path)), fd_(std::move(fd))
{
    buffer_.reserve(buffer_capacity);
}

TempOutput::TempOutput(TempOutput&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)),
      committed_(std::exchange(other.committed_, true))
{
}

TempOutput::~TempOutput()
{
    if (!committed_ && !path_.empty())
        ::unlink(path_.c_str());
}

Result<void> TempOutput::flush_buffer()
{
    std::size_t done = 0;
    while (done < buffer_.size() && !error_) {
        const ssize_t wrote = ::write(fd_.get(), buffer_.data() + done, buffer_.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            error_ = system_error(errno);
        else
            done += static_cast<std::size_t>(wrote);
    }
    buffer_.clear();
    if (error_)
        return tl::unexpected(*error_);
    return {};
}

Result<void> TempOutput::write(std::string_view bytes)
{
    if (error_)
        return tl::unexpected(*error_);
    while (!bytes.empty()) {
        const std::size_t room = buffer_capacity - buffer_.size();
        const std::size_t take = std::min(room, bytes.size());
        buffer_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (buffer_.size() == buffer_capacity) {
            if (auto flushed = flush_buffer(); !flushed)
                return flushed;
        }
    }
    return {};
}

Result<void> TempOutput::commit(const std::filesystem::path& target, std::optional<mode_t> mode)
{
    if (auto flushed = flush_buffer(); !flushed)
        return flushed;
    if (mode && ::fchmod(fd_.get(), *mode) != 0)
        return tl::unexpected(system_error(errno));
    if (auto synced = platform::flush_file(fd_.get()); !synced)
        return fail(synced.error());
    fd_.reset();
    if (auto moved = platform::rename_replace(path_, target); !moved)
        return fail(moved.error());
    committed_ = true;
    return {};
}

} // namespace scrivlet::large_file
