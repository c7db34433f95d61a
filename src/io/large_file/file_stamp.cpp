/*
 * Builds comparable stamps of a file from its stat data, either through an open descriptor or
 * through a path.
 */
#include "src/io/large_file/file_stamp.h"

#include <sys/stat.h>

namespace scrivlet::large_file {
namespace {

FileStamp stamp_of(const struct stat& info)
{
    // Seconds and nanoseconds are joined into one count: 2 s and 5 ns give 2'000'000'005.
    return FileStamp{
        static_cast<std::uint64_t>(info.st_dev),
        static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
    };
}

} // namespace

std::optional<FileStamp> stamp_of_fd(int fd)
{
    // Describes the open file itself, even after its path has been renamed or replaced.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return stamp_of(info);
}

std::optional<FileStamp> stamp_of_path(const std::filesystem::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return stamp_of(info);
}

} // namespace scrivlet::large_file
