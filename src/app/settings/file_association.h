#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet {

// One row of the settings page's default applications.
struct FileTypeGroup {
    std::string_view label;
    std::vector<std::string_view> extensions;
    // The media type the desktop resolves those extensions to.
    std::string_view mime_type;
};

extern const std::array<FileTypeGroup, 4> FILE_TYPE_GROUPS;

// The desktop file id under which the program registers itself.
inline constexpr std::string_view desktop_file_id = "scrivlet.desktop";

// The desktop entry that opens files with `executable`: it names every
// media type of FILE_TYPE_GROUPS, so the program is offered for all of them.
std::string desktop_entry_text(const std::filesystem::path& executable);

// `mimeapps` with the program added to the handlers of every group's media
// type and made the default of the types in `defaults`; every other line
// stays as it was.
std::string merged_mimeapps_list(std::string_view mimeapps, const std::vector<std::string_view>& defaults);

// Registers the running program for the current user: writes its desktop
// entry into $XDG_DATA_HOME/applications and makes it the handler of group
// `group_index` in $XDG_CONFIG_HOME/mimeapps.list, keeping the user's other
// entries. Blocking; run off the UI thread. The error is the user's message.
tl::expected<void, std::string> register_file_type_group(std::size_t group_index);

} // namespace scrivlet
