#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "src/util/atomic_write.h"

namespace scrivlet {

// Where the profile keeps its files. Every call reads the environment and the
// current directory afresh; nothing is cached and no folder is created.

// The per-user configuration and cache folders of the desktop's base
// directories.
struct ProjectDirs {
    std::filesystem::path config_dir;
    std::filesystem::path cache_dir;
};

// Whether `value` is usable as SCRIVLET_PROFILE_DIR: an absolute POSIX path.
bool is_absolute_profile_path(std::string_view value);

// SCRIVLET_PROFILE_DIR joined with `name`, when the variable holds an absolute
// path; none otherwise.
std::optional<std::filesystem::path> profile_override_dir(std::string_view name);

// $XDG_CONFIG_HOME/glyph-desk and $XDG_CACHE_HOME/glyph-desk, with the usual
// defaults below the home folder; none when no home folder is known.
std::optional<ProjectDirs> resolve_project_dirs();

// ".glyph-desk" in the current directory (or "./.glyph-desk" when the current
// directory cannot be read).
std::filesystem::path fallback_profile_dir();

// The configuration folder: settings, session, log, backups, recovery files.
std::filesystem::path config_dir();

// The cache folder: rendered diagrams.
std::filesystem::path cache_dir();

// The profile's folder of backup copies.
std::filesystem::path backups_dir();

// The backup copy of one unsaved document: <folder>/<backup_id>.md, in the
// profile's folder unless another is given.
std::filesystem::path backup_path(const std::filesystem::path& folder, std::string_view backup_id);
std::filesystem::path backup_path(std::string_view backup_id);

std::filesystem::path engine_recovery_dir();

// Writes a document's backup copy into `folder`, private to the user.
tl::expected<void, WriteError> write_backup(
    const std::filesystem::path& folder, std::string_view backup_id, std::string_view text);

// Deletes a document's backup copy from `folder`; every failure is ignored.
void remove_backup(const std::filesystem::path& folder, std::string_view backup_id);

// Keeps unsaved text whose backup copy could not be written, at a quit that
// nobody confirmed: in the first of the cache folder's "rescued" folder and
// a private folder of the user's in the system's temporary folder that
// takes it. Returns the file, or why none took it.
tl::expected<std::filesystem::path, WriteError> rescue_unsaved_text(std::string_view backup_id, std::string_view text);

// A text an earlier quit rescued: the backup id it was kept under and its file.
struct RescuedText {
    std::string backup_id;
    std::filesystem::path file;
};

// The texts in the places rescue_unsaved_text writes to, where they are the
// user's own, in the order of those places.
std::vector<RescuedText> rescued_texts();

} // namespace scrivlet
