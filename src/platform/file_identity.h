#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>
#include <tl/expected.hpp>

namespace scrivlet::platform {

// The identity and metadata of a file: device and inode name the file, size
// and times tell whether it changed.
struct FileStatus {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0; // since 1970-01-01 UTC
    std::int64_t created_ns = 0; // birth time; only from file_status_with_birth, 0 where unknown
    mode_t mode = 0;

    bool is_regular() const;
    bool is_directory() const;
    bool is_symlink() const;
    bool is_writable_by_anyone() const;
    bool same_file_as(const FileStatus& other) const;
    // The same file, not written since: identity, size and modification time agree.
    bool same_version_as(const FileStatus& other) const;
};

// The status that stat, fstat or lstat filled in, without the birth time.
FileStatus status_from(const struct stat& info);

// Metadata of an open descriptor, without the birth time (the fast query).
tl::expected<FileStatus, std::error_code> file_status(int fd);

// Metadata of an open descriptor including the birth time where the file system keeps one.
tl::expected<FileStatus, std::error_code> file_status_with_birth(int fd);

// Metadata of a path without following a link at its end.
tl::expected<FileStatus, std::error_code> link_status(const std::filesystem::path& path);

} // namespace scrivlet::platform
