#include "src/io/large_file/temp_output.h"

#include "src/bigtext/scratch_release.h"
#include "src/platform/positioned_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace scrivlet::large_file {
namespace {

// Large writes keep the number of system calls per gigabyte small.
constexpr std::size_t buffer_capacity = 1 << 20;
constexpr std::uint64_t writeback_stretch = 8ULL << 20;

} // namespace

Result<TempOutput> TempOutput::create_in(const std::filesystem::path& folder)
{
    // The umask decides the mode of a new file, as for any other save.
    auto file = platform::TempFile::create_in(folder, 0666);
    if (!file)
        return tl::unexpected(system_error(file.error()));
    return TempOutput(std::move(*file));
}

TempOutput::TempOutput(platform::TempFile file) : file_(std::move(file))
{
    buffer_.reserve(buffer_capacity);
}

TempOutput::~TempOutput()
{
    // An output dropped unfinished is freed by a helper holding a second
    // descriptor of it, so a cancel or a quit does not wait for its blocks.
    if (file_.fd() >= 0)
        bigtext::release_scratch_file(platform::UniqueFd(::fcntl(file_.fd(), F_DUPFD_CLOEXEC, 0)));
}

// Every write goes to its own offset, so a kernel copy refused halfway is
// simply written over.
Result<void> TempOutput::write_out(std::string_view bytes)
{
    if (auto wrote = platform::write_all_at(file_.fd(), written_, bytes); !wrote) {
        error_ = system_error(wrote.error());
        return tl::unexpected(*error_);
    }
    written_ += bytes.size();
    start_writeback();
    return {};
}

Result<void> TempOutput::flush_buffer()
{
    if (error_)
        return tl::unexpected(*error_);
    auto wrote = write_out(buffer_);
    buffer_.clear();
    return wrote;
}

void TempOutput::start_writeback()
{
    // The disk starts on what is written while the rest is computed, so the
    // flush at the commit has little left to wait for.
    if (written_ - handed_to_disk_ < writeback_stretch)
        return;
    ::sync_file_range(file_.fd(), static_cast<off64_t>(handed_to_disk_),
        static_cast<off64_t>(written_ - handed_to_disk_), SYNC_FILE_RANGE_WRITE);
    handed_to_disk_ = written_;
}

Result<void> TempOutput::write(std::string_view bytes)
{
    if (error_)
        return tl::unexpected(*error_);
    if (buffer_.size() + bytes.size() > buffer_capacity) {
        if (auto flushed = flush_buffer(); !flushed)
            return flushed;
        if (bytes.size() >= buffer_capacity)
            return write_out(bytes);
    }
    buffer_.append(bytes);
    return {};
}

Result<std::uint64_t> TempOutput::copy_in_kernel(int source, std::uint64_t offset, std::uint64_t length)
{
    if (!kernel_copy_)
        return 0;
    if (auto flushed = flush_buffer(); !flushed)
        return tl::unexpected(flushed.error());
    const auto copied = platform::copy_range(source, offset, file_.fd(), written_, length);
    if (!copied && !platform::cannot_copy_in_kernel(copied.error())) {
        error_ = system_error(copied.error());
        return tl::unexpected(*error_);
    }
    if (!copied) {
        kernel_copy_ = false;
        return 0;
    }
    written_ += *copied;
    start_writeback();
    return *copied;
}

Result<void> TempOutput::write_from(int source, std::uint64_t offset, std::string_view bytes)
{
    const auto copied = copy_in_kernel(source, offset, bytes.size());
    if (!copied)
        return tl::unexpected(copied.error());
    // What the kernel did not copy, refused or cut short by a source
    // shortened since `bytes` were read, is written from `bytes`.
    return *copied < bytes.size() ? write(bytes.substr(*copied)) : Result<void>();
}

Result<void> TempOutput::commit(const std::filesystem::path& target, std::optional<mode_t> mode)
{
    if (auto flushed = flush_buffer(); !flushed)
        return flushed;
    if (mode && ::fchmod(file_.fd(), *mode) != 0)
        return tl::unexpected(system_error(errno));
    if (auto published = file_.publish(target); !published)
        return tl::unexpected(system_error(published.error()));
    return {};
}

} // namespace scrivlet::large_file
