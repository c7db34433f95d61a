#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlet {

// The last component of a path, ignoring trailing separators and "."
// components; none for a root, an empty path or a name of "..".
std::optional<std::filesystem::path> path_file_name(const std::filesystem::path& path);

// The part of the file name after its last full stop, unless that full stop
// starts the name, folded to ASCII lower case; none when there is no such
// part or it is not valid UTF-8.
std::optional<std::string> path_extension(const std::filesystem::path& path);

// The file name for display, or the whole path when it has none; ill-formed
// UTF-8 becomes U+FFFD.
std::string path_display_string(const std::filesystem::path& path);

// md, mkd, mdown and markdown, in any ASCII case.
bool is_markdown_path(const std::filesystem::path& path);

// "image.EXT" in the folder, or else the first free "image-N.EXT" for
// N = 1, 2, ... An entry of any type, a dangling link included, is taken.
std::filesystem::path unique_image_name(const std::filesystem::path& folder, std::string_view extension);

} // namespace scrivlet
