#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace scrivlet::platform {

// Errors carry the system error's Chinese text (error_text) prefixed by the
// operation, for logs and for appending to the caller's user-facing prefix.
using IoResult = tl::expected<void, std::string>;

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

// The Chinese text of an errno value, for messages the user reads.
std::string error_text(int error_number);

} // namespace scrivlet::platform
