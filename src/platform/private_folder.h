#pragma once

#include <filesystem>
#include <system_error>

namespace scrivlet::platform {

// Creates `folder` with the folders above it and makes it private to the
// user (0700); an existing folder of the user's own is narrowed to that.
// Unsaved text and recovery data live in such folders.
std::error_code create_private_folder(const std::filesystem::path& folder);

} // namespace scrivlet::platform
