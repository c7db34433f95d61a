#pragma once

#include <filesystem>
#include <string_view>

#include <tl/expected.hpp>

namespace scrivlet {

enum class OpenRefusal {
    Missing,
    // A FIFO, device or socket: reading it could block or never end.
    NotRegular,
    // A file of /proc or /sys: its content is made up while it is read.
    PseudoFile,
};

enum class OpenableKind { File, Folder };

// Whether `path` (links followed) is something the program opens: a
// regular file of a real file system, or a folder.
tl::expected<OpenableKind, OpenRefusal> check_openable(const std::filesystem::path& path);

// Whether the open file lives on /proc, /sys or a like file system.
bool is_pseudo_file(int fd);

} // namespace scrivlet
