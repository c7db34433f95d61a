/*
 * Gives threads serialized access to one shared open file. Status, duplication and reads each take
 * the file's mutex through lock_backing_file and reach the descriptor through the guard it
 * returns, so the lock lasts exactly as long as that object. A poisoned lock or a failed system
 * call comes back as an EngineError.
 */
#include "engine/storage/backing_file.h"

#include "src/platform/positioned_io.h"

#include <cerrno>
#include <fcntl.h>

namespace scrivlet::engine {

tl::expected<BackingFile::Locked, EngineError> lock_backing_file(const BackingFile& file)
{
    auto guard = file.mutex_.lock();
    if (!guard)
        return tl::unexpected(EngineError::io(IoError::lock_poisoned()));
    return BackingFile::Locked(std::move(*guard), file);
}

tl::expected<std::uint64_t, EngineError> BackingFile::Locked::append_end()
{
    // A failed status query leaves the cached end empty, so the next call asks again.
    if (!file_->append_end_) {
        auto status = platform::file_status(fd());
        if (!status)
            return tl::unexpected(EngineError::io(status.error()));
        file_->append_end_ = status->size;
    }
    return *file_->append_end_;
}

tl::expected<platform::FileStatus, EngineError> BackingFile::status() const
{
    auto locked = lock_backing_file(*this);
    if (!locked)
        return tl::unexpected(locked.error());
    auto status = platform::file_status(locked->fd());
    if (!status)
        return tl::unexpected(EngineError::io(status.error()));
    return *status;
}

tl::expected<platform::UniqueFd, EngineError> BackingFile::duplicate() const
{
    auto locked = lock_backing_file(*this);
    if (!locked)
        return tl::unexpected(locked.error());
    // The copy closes on exec but shares the file position with the original, so a seek through
    // one moves the other.
    platform::UniqueFd copy(::fcntl(locked->fd(), F_DUPFD_CLOEXEC, 0));
    if (!copy)
        return tl::unexpected(EngineError::io(IoError::from_errno(errno)));
    return copy;
}

tl::expected<void, EngineError> read_backing_at(
    const BackingFile& file, std::uint64_t offset, char* buffer, std::size_t length)
{
    auto locked = lock_backing_file(file);
    if (!locked)
        return tl::unexpected(locked.error());
    auto got = platform::read_at(locked->fd(), offset, {buffer, length});
    if (!got)
        return tl::unexpected(EngineError::io(got.error()));
    // A short read is an error, so callers never take a partly filled buffer for data.
    if (*got != length)
        return tl::unexpected(EngineError::io(IoError::unexpected_eof()));
    return {};
}

} // namespace scrivlet::engine
