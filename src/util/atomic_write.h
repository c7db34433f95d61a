#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace scrivlet {

// Replaces `path` so that it always holds either its old or its complete new
// content: the bytes go to a temporary ".scrivlet-XXXXXX" file beside the
// target, which is flushed and then renamed over it. Missing folders are
// created. On failure the target is untouched and no temporary file remains;
// the error is a message for the user.
// Private is for the user's unsaved text: the file is readable by its owner
// only (0600), also when it replaces a wider one, and the folder holding it
// is created, or narrowed when it is the user's own, to 0700.
enum class FileAccess { Shared, Private };

tl::expected<void, std::string> atomic_write(
    const std::filesystem::path& path, std::string_view bytes, FileAccess access = FileAccess::Shared);

} // namespace scrivlet
