#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "src/settings/document_modes.h"
#include "src/util/atomic_write.h"

namespace scrivlet {

enum class ThemeMode : std::uint8_t { System = 0, Light = 1, Dark = 2 };

std::string_view theme_mode_name(ThemeMode theme);

// The user's preferences and remembered window state, kept in settings.json
// of the configuration folder. The field order is the file's key order.
struct Settings {
    ThemeMode theme = ThemeMode::Dark;
    std::optional<std::string> editor_font_family;
    float editor_font_size = 14.0f;
    float preview_font_size = 15.0f;
    bool autosave = false;
    bool show_hidden_files = true;
    bool close_to_tray = true;
    bool open_files_collapsed = false;
    bool file_tree_collapsed = false;
    float sidebar_width = 220.0f;
    bool sidebar_visible = true;
    std::optional<std::filesystem::path> last_folder;
    // Newest first, at most max_recent_files.
    std::vector<std::filesystem::path> recent_files;
    ViewMode markdown_mode = ViewMode::Split;
    ViewMode html_mode = ViewMode::Split;
    ViewMode csv_mode = ViewMode::Edit;
    // Shortcut id to key text ("ctrl-shift-s"); ids not in the default
    // table are kept and written back.
    std::map<std::string, std::string> keymap;

    static constexpr std::size_t max_recent_files = 20;

    // The settings of the profile; the defaults when settings.json is missing
    // or invalid in any way. Relative paths are dropped, with a log line.
    static Settings load();

    // Writes the whole record to settings.json, replacing it atomically.
    tl::expected<void, WriteError> save() const;

    // Moves `path` to the front of the recent files, without duplicates.
    void remember_recent_file(const std::filesystem::path& path);

    bool operator==(const Settings&) const = default;
};

std::filesystem::path settings_file_path();

// settings.json's strict reading: none for any invalid input.
std::optional<Settings> parse_settings(std::string_view bytes);

// settings.json's text. A path without a UTF-8 form is left out: a recent
// file is skipped, the open folder written as null.
std::string serialize_settings(const Settings& settings);

} // namespace scrivlet
