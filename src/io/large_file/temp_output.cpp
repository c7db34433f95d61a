#include "src/io/large_file/temp_output.h"

#include "src/platform/positioned_io.h"

#include <cerrno>
#include <sys/stat.h>

namespace scrivlet::large_file {
namespace {

constexpr std::size_t buffer_capacity = 8192;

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

Result<void> TempOutput::flush_buffer()
{
    if (!error_) {
        if (auto wrote = platform::write_all(file_.fd(), buffer_); !wrote)
            error_ = system_error(wrote.error());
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
    if (mode && ::fchmod(file_.fd(), *mode) != 0)
        return tl::unexpected(system_error(errno));
    if (auto published = file_.publish(target); !published)
        return tl::unexpected(system_error(published.error()));
    return {};
}

} // namespace scrivlet::large_file
