#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace scrivlet::large_file {

// What tells one version of a file from another: the inode it is, its size
// and its last modification time.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;

    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp_of_fd(int fd);

// Without following a final symbolic link; nothing when the path is missing.
std::optional<FileStamp> stamp_of_path(const std::filesystem::path& path);

} // namespace scrivlet::large_file
