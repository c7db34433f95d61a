/*
 * Works out where the profile's folders are and keeps backup copies and rescued texts in them.
 * Each folder is chosen in the same order: the override variable, then the desktop's base
 * directories, then a folder below the current directory. Backups and rescued texts share one file
 * naming and one private atomic write, and the search for rescued texts walks the very places the
 * rescue writes to, with the same ownership test, so the two must change together.
 */
#include "src/util/profile_dirs.h"

#include "src/util/atomic_write.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivlet {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view profile_variable = "SCRIVLET_PROFILE_DIR";
constexpr std::string_view application_folder = "glyph-desk";
constexpr std::string_view fallback_folder = ".glyph-desk";

std::optional<std::string_view> environment(std::string_view name)
{
    // getenv needs a terminated string, which a view does not promise. The result points into the
    // environment itself, so callers copy it into a path before the environment can change.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string_view(value);
}

std::optional<fs::path> home_dir()
{
    if (const auto home = environment("HOME"); home && is_absolute_profile_path(*home))
        return fs::path(*home);

    long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the size of our own.
    std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with a null result, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    if (found->pw_dir == nullptr || !is_absolute_profile_path(found->pw_dir))
        return std::nullopt;
    // pw_dir points into the local buffer; the path made here is a copy that outlives it.
    return fs::path(found->pw_dir);
}

// A base directory of the desktop's conventions: the variable when it holds
// an absolute path, else `fallback` below the home folder.
std::optional<fs::path> base_dir(std::string_view variable, std::string_view fallback)
{
    // An empty or relative value is treated as if the variable were unset.
    if (const auto value = environment(variable); value && is_absolute_profile_path(*value))
        return fs::path(*value);
    if (const auto home = home_dir())
        return *home / fallback;
    return std::nullopt;
}

} // namespace

bool is_absolute_profile_path(std::string_view value)
{
    return value.starts_with('/');
}

std::optional<fs::path> profile_override_dir(std::string_view name)
{
    const auto value = environment(profile_variable);
    if (!value || !is_absolute_profile_path(*value))
        return std::nullopt;
    // operator/ adds exactly one separator, also after a trailing one.
    return fs::path(*value) / name;
}

std::optional<ProjectDirs> resolve_project_dirs()
{
    const auto config_home = base_dir("XDG_CONFIG_HOME", ".config");
    const auto cache_home = base_dir("XDG_CACHE_HOME", ".cache");
    // Both or none: if only the configuration folder can be found, it is given up too, and both
    // then fall back to the same folder.
    if (!config_home || !cache_home)
        return std::nullopt;
    return ProjectDirs{*config_home / application_folder, *cache_home / application_folder};
}

fs::path fallback_profile_dir()
{
    std::error_code error;
    fs::path current = fs::current_path(error);
    if (error)
        current = ".";
    return current / fallback_folder;
}

fs::path config_dir()
{
    // The override takes the place of the whole desktop path: with "/p" the folder is "/p/config",
    // without the application's folder name.
    if (auto dir = profile_override_dir("config"))
        return *dir;
    if (auto dirs = resolve_project_dirs())
        return dirs->config_dir;
    return fallback_profile_dir();
}

fs::path cache_dir()
{
    if (auto dir = profile_override_dir("cache"))
        return *dir;
    if (auto dirs = resolve_project_dirs())
        return dirs->cache_dir;
    return fallback_profile_dir();
}

fs::path backups_dir()
{
    return config_dir() / "backups";
}

fs::path backup_path(const fs::path& folder, std::string_view backup_id)
{
    return folder / (std::string(backup_id) + ".md");
}

fs::path backup_path(std::string_view backup_id)
{
    return backup_path(backups_dir(), backup_id);
}

fs::path engine_recovery_dir()
{
    return config_dir() / "engine-recovery";
}

tl::expected<void, WriteError> write_backup(const fs::path& folder, std::string_view backup_id, std::string_view text)
{
    return atomic_write(backup_path(folder, backup_id), text, FileAccess::Private);
}

void remove_backup(const fs::path& folder, std::string_view backup_id)
{
    // unlink, not remove: a folder named like a backup is left alone.
    ::unlink(backup_path(folder, backup_id).c_str());
}

namespace {

// The order is the order of preference. The user id in the second name keeps users who share a
// temporary folder apart, and an empty TMPDIR counts as unset.
std::array<fs::path, 2> rescue_places()
{
    const char* temporary = std::getenv("TMPDIR");
    return {
        cache_dir() / "rescued",
        fs::path(temporary && *temporary ? temporary : "/tmp") / ("scrivlet-rescued-" + std::to_string(::geteuid())),
    };
}

// A folder someone else made in a shared place is not the user's.
bool foreign_folder(const fs::path& folder)
{
    struct stat info {};
    // lstat makes a symbolic link foreign even if it leads to the user's own folder. A folder that
    // does not exist is not foreign, so it can still be tried.
    return ::lstat(folder.c_str(), &info) == 0 && (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid());
}

// The name of a backup copy: a 36-character UUID and ".md".
bool is_backup_name(std::string_view name)
{
    constexpr std::string_view suffix = ".md";
    // With the size fixed at 39, the loop can index the first 36 characters without a further
    // check.
    if (name.size() != 36 + suffix.size() || !name.ends_with(suffix))
        return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = name[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace

tl::expected<fs::path, WriteError> rescue_unsaved_text(std::string_view backup_id, std::string_view text)
{
    // Returned as it is only when every place was foreign; otherwise the error of the last attempt
    // replaces it.
    WriteError why{WriteError::Kind::NoWritablePlace};
    for (const fs::path& folder : rescue_places()) {
        if (foreign_folder(folder))
            continue;
        const fs::path file = backup_path(folder, backup_id);
        const auto written = atomic_write(file, text, FileAccess::Private);
        if (written)
            return file;
        why = written.error();
    }
    return tl::unexpected(why);
}

std::vector<RescuedText> rescued_texts()
{
    std::vector<RescuedText> found;
    for (const fs::path& folder : rescue_places()) {
        if (foreign_folder(folder))
            continue;
        std::error_code error;
        // A folder that is missing or cannot be read sets the error and is passed over. Each
        // increment sets the error anew, so an entry whose type cannot be read does not end the
        // walk.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // Other files in the folder are skipped. Cutting at 36 drops ".md" and leaves the
            // backup id.
            if (is_backup_name(name) && it->is_regular_file(error))
                found.push_back({name.substr(0, 36), it->path()});
        }
    }
    return found;
}

} // namespace scrivlet
