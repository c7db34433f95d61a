#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace scrivlet::tray {

// "ScrivletTrayHost-" and 16 lower-case hexadecimal digits of the 64-bit
// FNV-1a hash of the executable path's bytes followed by the configuration
// folder's. Both ends of the hand-over derive it, so two copies of the
// program, or one copy with two profiles, never meet.
std::string tray_host_class_name(std::string_view executable_path, std::string_view config_folder);

// The name for this process: its executable (empty text when unknown) and
// the profile's configuration folder, both as UTF-8.
std::string tray_host_class_name();

enum class FolderUse { Existing, CreateMissing };

// The host's socket: the name in $XDG_RUNTIME_DIR, or in a folder of the
// user's own below the temporary folder when that variable does not name a
// private folder. A folder that another user owns or others may enter is
// never used.
tl::expected<std::filesystem::path, std::string> tray_host_socket_path(FolderUse use);

} // namespace scrivlet::tray
