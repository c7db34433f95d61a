#pragma once

#include <filesystem>
#include <system_error>

#include <tl/expected.hpp>

namespace scrivlet::platform {

// Errors are the system's errno values.
using IoResult = tl::expected<void, std::error_code>;

// Flushes a file's data and metadata to disk.
IoResult flush_file(int fd);

// Flushes a folder so that a rename or creation inside it survives a crash.
IoResult flush_directory(const std::filesystem::path& directory);

// Moves `from` over `to`, replacing it atomically, then flushes the folder.
IoResult rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to `to` only when nothing exists at `to` (never replaces).
IoResult rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The move of rename_no_replace without the flush; 0 or the errno value.
int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace scrivlet::platform
