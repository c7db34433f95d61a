#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace scrivlet {

// The whole content of one of the profile's own files; none when it is
// missing, unreadable or not a regular file.
std::optional<std::string> read_profile_file(const std::filesystem::path& path);

} // namespace scrivlet
