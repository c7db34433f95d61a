#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace scrivlet::sidebar {

enum class TreeCreateKind : std::uint8_t { File = 0, Folder = 1 };

// Creates an empty file or one folder named `typed_name` (trimmed) inside
// `folder`. Never replaces or follows anything that is already there.
// Errors are the texts to show.
tl::expected<std::filesystem::path, std::string> create_tree_entry(
    const std::filesystem::path& folder, std::string_view typed_name, TreeCreateKind kind);

// Gives `path` the name `typed_name` (trimmed) in its own folder. None when
// the name is unchanged; the new path after a rename. Never replaces.
tl::expected<std::optional<std::filesystem::path>, std::string> rename_tree_entry(
    const std::filesystem::path& path, std::string_view typed_name);

// Removes a file, or a folder with all its contents; links are removed as
// links. The error is the system's text.
tl::expected<void, std::string> delete_tree_entry(const std::filesystem::path& path, bool is_dir);

// Whether `path` is a real folder: links followed, but a link itself is not one.
bool is_real_folder(const std::filesystem::path& path);

} // namespace scrivlet::sidebar
