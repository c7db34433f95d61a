#include "src/io/large_file/mapped_file.h"

#include "src/platform/durable_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivlet::large_file {
namespace {

constexpr std::size_t sniff_size = 8192;

Error read_error(std::string cause)
{
    return Error{"读取文件失败", std::move(cause)};
}

// Reads exactly `size` bytes at `offset`, repeating interrupted reads.
Result<void> read_exact(int fd, char* out, std::size_t size, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return tl::unexpected(read_error(platform::error_text(errno)));
        if (got == 0)
            return tl::unexpected(read_error("unexpected end of file"));
        done += static_cast<std::size_t>(got);
    }
    return {};
}

// Opening a FIFO for reading would block until a writer appears, so the file
// is opened without blocking and refused unless it is a regular file.
Result<platform::UniqueFd> open_regular_file(const std::filesystem::path& path)
{
    const std::string open_failed = "无法打开文件: " + path.string();
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return fail(open_failed, platform::error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail("无法读取文件元数据", platform::error_text(errno));
    if (!S_ISREG(info.st_mode))
        return fail(open_failed, "不是普通文件");
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::string_view sniff_sample(int fd, std::array<char, sniff_size>& buffer)
{
    // One read request, as a short read is a valid sample; a failed read is
    // an empty one.
    ssize_t got = -1;
    do {
        got = ::pread(fd, buffer.data(), buffer.size(), 0);
    } while (got < 0 && errno == EINTR);
    return {buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0};
}

} // namespace

Result<MappedFile> MappedFile::open(const std::filesystem::path& path, Access access)
{
    auto fd = open_regular_file(path);
    if (!fd)
        return tl::unexpected(fd.error());
    const auto stamp = stamp_of_fd(fd->get());
    if (!stamp)
        return fail("无法读取文件元数据", platform::error_text(errno));

    MappedFile file;
    file.path_ = path;
    file.stamp_ = *stamp;
    file.length_ = stamp->size;
    // A map that cannot be made is no failure: the descriptor serves reads.
    if (access == Access::MapWhenPossible) {
        if (auto region = platform::MappedRegion::map_read_only(fd->get(), file.length_))
            file.region_ = std::move(*region);
    }

    std::array<char, sniff_size> buffer{};
    file.encoding_ = sniff_encoding(sniff_sample(fd->get(), buffer));
    file.bom_length_ = std::min(bom_length_of(file.encoding_.tag), file.length_);
    file.fd_ = std::move(*fd);
    return file;
}

Result<std::string> MappedFile::read_range(std::uint64_t start, std::uint64_t end) const
{
    end = std::min(end, length_);
    start = std::min(start, end);
    const auto size = static_cast<std::size_t>(end - start);
    if (is_mapped())
        return std::string(mapped_bytes().substr(static_cast<std::size_t>(start), size));
    std::string bytes(size, '\0');
    if (auto read = read_exact(fd_.get(), bytes.data(), size, start); !read)
        return tl::unexpected(read.error());
    return bytes;
}

Result<void> MappedFile::visit_range(std::uint64_t start, std::uint64_t end, const PieceVisitor& visit,
                                     std::uint64_t block_size) const
{
    end = std::min(end, length_);
    start = std::min(start, end);
    if (is_mapped()) {
        if (start < end)
            visit(mapped_bytes().substr(start, end - start), start);
        return {};
    }
    std::string block;
    for (std::uint64_t offset = start; offset < end; offset += block_size) {
        const std::uint64_t piece_end = std::min(end, offset + block_size);
        block.resize(static_cast<std::size_t>(piece_end - offset));
        if (auto read = read_exact(fd_.get(), block.data(), block.size(), offset); !read)
            return read;
        if (!visit(block, offset))
            break;
    }
    return {};
}

bool MappedFile::truncated_since_open() const
{
    if (region_.truncated())
        return true;
    const auto now = stamp_of_fd(fd_.get());
    return !now || now->size < length_;
}

bool MappedFile::changed_since_open() const
{
    if (region_.truncated())
        return true;
    const auto now = stamp_of_fd(fd_.get());
    return !now || *now != stamp_;
}

} // namespace scrivlet::large_file
