#pragma once

#include <filesystem>

namespace scrivlet {

// Whether two paths name the same file by their components alone: repeated
// and trailing separators and inner "." components don't count, a leading
// "." of a relative path does, ".." is never resolved, and the disk is not
// consulted.
bool is_same_path(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace scrivlet
