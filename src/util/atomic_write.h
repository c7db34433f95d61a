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
tl::expected<void, std::string> atomic_write(const std::filesystem::path& path, std::string_view bytes);

} // namespace scrivlet
