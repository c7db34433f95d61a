/*
 * Opens a regular file for reading, maps it when asked and possible, and guesses its encoding from
 * a sample of its beginning. The size and status taken at opening stay fixed: range reads are cut
 * to that size, and the later checks for truncation or change compare against that status. The
 * descriptor is kept beside the mapping, because it serves the reads the mapping does not and the
 * status checks. Failures come back as Error values that tell opening, metadata and reading apart.
 */
#include "src/io/large_file/mapped_file.h"

#include "src/io/file/encoding_detection.h"
#include "src/platform/positioned_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace scrivlet::large_file {
namespace {

Error read_error(std::error_code cause, std::string detail = {})
{
    return Error{Failure::ReadFailed, cause, std::move(detail)};
}

// Reads exactly `size` bytes at `offset`; an early end is an error.
Result<void> read_exact(int fd, char* out, std::size_t size, std::uint64_t offset)
{
    const auto read = platform::read_at(fd, offset, std::span(out, size));
    if (!read)
        return tl::unexpected(read_error(read.error()));
    if (*read < size)
        return tl::unexpected(read_error({}, "unexpected end of file"));
    return {};
}

// A rewrite that keeps the size is noticed only through the modification time.
bool same_version(const platform::FileStatus& a, const platform::FileStatus& b)
{
    return a.same_file_as(b) && a.size == b.size && a.modified_ns == b.modified_ns;
}

struct OpenedFile {
    platform::UniqueFd fd;
    platform::FileStatus status;
};

// Opening a FIFO for reading would block until a writer appears, so the file
// is opened without blocking and refused unless it is a regular file.
Result<OpenedFile> open_regular_file(const std::filesystem::path& path)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // The members of a braced list are evaluated in order, so errno is read before path.string()
    // can change it.
    if (!fd)
        return tl::unexpected(Error{Failure::OpenFailed, {errno, std::system_category()}, path.string()});
    // Asks the open descriptor, not the path, so the answer is about the very file that was
    // opened.
    const auto status = platform::file_status(fd.get());
    if (!status)
        return tl::unexpected(Error{Failure::MetadataFailed, status.error()});
    if (!status->is_regular())
        return tl::unexpected(Error{Failure::OpenFailed, {}, path.string()});
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return OpenedFile{std::move(fd), *status};
}

// The result points into `buffer`, which must outlive it.
std::string_view sniff_sample(int fd, std::array<char, sniff_length>& buffer)
{
    // One read request, as a short read is a valid sample; a failed read is
    // an empty one.
    ssize_t got = -1;
    // A signal can interrupt the read before any data arrives, and only that failure is tried
    // again.
    do {
        got = ::pread(fd, buffer.data(), buffer.size(), 0);
    } while (got < 0 && errno == EINTR);
    return {buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0};
}

} // namespace

Result<MappedFile> MappedFile::open(const std::filesystem::path& path, Access access)
{
    auto opened = open_regular_file(path);
    if (!opened)
        return tl::unexpected(opened.error());
    platform::UniqueFd& fd = opened->fd;

    MappedFile file;
    file.path_ = path;
    file.status_ = opened->status;
    file.length_ = opened->status.size;
    // A map that cannot be made is no failure: the descriptor serves reads.
    if (access == Access::MapWhenPossible) {
        if (auto region = platform::MappedRegion::map_read_only(fd.get(), file.length_))
            file.region_ = std::move(*region);
    }

    std::array<char, sniff_length> buffer{};
    file.encoding_ = sniff_encoding(sniff_sample(fd.get(), buffer));
    // The sample is read after the size was taken, so the mark is kept from reaching past the
    // recorded length if the file has grown in between.
    file.bom_length_ = std::min<std::uint64_t>(file.encoding_.bom_length(), file.length_);
    // Moved only now, because mapping and sampling above still use `fd`.
    file.fd_ = std::move(fd);
    return file;
}

Result<std::string> MappedFile::read_range(std::uint64_t start, std::uint64_t end) const
{
    // The end is cut first and the start then cut to it, so a reversed or outlying range becomes
    // empty. With a length of 100, 90 to 200 gives 10 bytes and 150 to 200 gives none.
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

Result<std::string_view> MappedFile::read_into(std::uint64_t start, std::span<char> buffer) const
{
    const auto read = platform::read_at(fd_.get(), start, buffer);
    if (!read)
        return tl::unexpected(read_error(read.error()));
    // May be shorter than the buffer; unlike read_range, this does not treat an early end as an
    // error.
    return std::string_view(buffer.data(), *read);
}

Result<void> MappedFile::visit_range(
    std::uint64_t start, std::uint64_t end, const PieceVisitor& visit, std::uint64_t block_size) const
{
    end = std::min(end, length_);
    start = std::min(start, end);
    // Pieces end at even offsets, so that no UTF-16 code unit is split.
    const auto piece_end = [&](std::uint64_t offset) {
        // From offset 3 with blocks of 8, the piece ends at 11 rounded down to 10. The minimum of
        // `offset + 1` keeps the loop moving for a block size of 0.
        return std::min(end, std::max(offset + 1, (offset + block_size) & ~std::uint64_t{1}));
    };
    // Only the first piece comes from the mapping. The others are read into one reused block, so a
    // visitor must not keep its view after returning.
    if (is_mapped() && start < end) {
        const std::uint64_t near_end = piece_end(start);
        if (!visit(mapped_bytes().substr(start, near_end - start), start))
            return {};
        start = near_end;
    }
    std::string block;
    for (std::uint64_t offset = start; offset < end; offset = piece_end(offset)) {
        block.resize(static_cast<std::size_t>(piece_end(offset) - offset));
        if (auto read = read_exact(fd_.get(), block.data(), block.size(), offset); !read)
            return read;
        if (!visit(block, offset))
            break;
    }
    return {};
}

void MappedFile::advise_sequential() const
{
    ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool MappedFile::truncated_since_open() const
{
    if (region_.truncated())
        return true;
    const auto now = platform::file_status(fd_.get());
    // A status that cannot be read counts as truncated.
    return !now || now->size < length_;
}

bool MappedFile::changed_since_open() const
{
    if (region_.truncated())
        return true;
    const auto now = platform::file_status(fd_.get());
    // The path is looked up as well, since a file replaced under the same name leaves the open
    // descriptor on the old one.
    const auto at_path = platform::link_status(path_);
    return !now || !at_path || !same_version(*now, status_) || !same_version(*at_path, status_);
}

} // namespace scrivlet::large_file
