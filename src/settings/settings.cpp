/*
 * Turns the user's settings into JSON text and back. Loading runs the file's bytes through the
 * strict parser into a value tree, lets a table of readers fill a record that starts from the
 * defaults, then drops relative paths. Saving writes the keys one by one and passes the text to
 * the atomic writer. The reader table and the writer list the same keys separately, so a setting
 * added to one has to be added to the other. One bad value rejects the whole text, while a
 * relative path costs only itself.
 */
#include "src/settings/settings.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "src/settings/profile_file.h"
#include "src/settings/record_fields.h"
#include "src/util/atomic_write.h"
#include "src/util/profile_dirs.h"
#include "src/util/same_path.h"

namespace scrivlet {
namespace {

using json::Value;

// A name's index is its ThemeMode value, in both directions: "Dark" sits at 2, as ThemeMode::Dark
// does. Reordering one without the other would swap themes.
constexpr std::array<std::string_view, 3> theme_names = {"System", "Light", "Dark"};

std::optional<ThemeMode> theme_from_name(std::string_view name)
{
    const auto found = std::find(theme_names.begin(), theme_names.end(), name);
    if (found == theme_names.end())
        return std::nullopt;
    return static_cast<ThemeMode>(found - theme_names.begin());
}

// Collects into a local list and moves it out at the end, so a failure leaves `out` as it was. One
// element that is not a string, as in ["/a", 1], fails the list and with it the whole settings
// text.
bool read_recent_files(const Value& value, std::vector<std::filesystem::path>& out)
{
    const json::Array* elements = value.as_array();
    if (elements == nullptr)
        return false;
    std::vector<std::filesystem::path> paths;
    for (const Value& element : *elements) {
        const std::string* text = element.as_string();
        if (text == nullptr)
            return false;
        paths.emplace_back(*text);
    }
    out = std::move(paths);
    return true;
}

// Ids and key texts are taken unchecked. Repeated ids are accepted, unlike repeated keys of the
// record itself, which read_record refuses.
bool read_keymap(const Value& value, std::map<std::string, std::string>& out)
{
    const json::Object* members = value.as_object();
    if (members == nullptr)
        return false;
    std::map<std::string, std::string> keymap;
    for (const json::Member& member : *members) {
        const std::string* keys = member.value.as_string();
        if (keys == nullptr)
            return false;
        keymap.insert_or_assign(member.key, *keys); // a repeated id: the later one wins
    }
    out = std::move(keymap);
    return true;
}

// The order matters: read_record matches the array form by position, so element 0 is the theme,
// and a new field belongs at the end to keep shorter arrays readable. Nothing is required, so a
// missing key is no error. The size has to equal the number of entries, as a surplus slot would
// hold a null `read`.
constexpr std::array<json::Field<Settings>, 17> fields = {{
    {"theme", false, [](const Value& v, Settings& s) { return json::read_enum(v, theme_from_name, s.theme); }},
    {"editor_font_family", false,
        [](const Value& v, Settings& s) { return json::read_optional_string(v, s.editor_font_family); }},
    {"editor_font_size", false, [](const Value& v, Settings& s) { return json::read_float(v, s.editor_font_size); }},
    {"preview_font_size", false, [](const Value& v, Settings& s) { return json::read_float(v, s.preview_font_size); }},
    {"autosave", false, [](const Value& v, Settings& s) { return json::read_bool(v, s.autosave); }},
    {"show_hidden_files", false, [](const Value& v, Settings& s) { return json::read_bool(v, s.show_hidden_files); }},
    {"close_to_tray", false, [](const Value& v, Settings& s) { return json::read_bool(v, s.close_to_tray); }},
    {"open_files_collapsed", false,
        [](const Value& v, Settings& s) { return json::read_bool(v, s.open_files_collapsed); }},
    {"file_tree_collapsed", false,
        [](const Value& v, Settings& s) { return json::read_bool(v, s.file_tree_collapsed); }},
    {"sidebar_width", false, [](const Value& v, Settings& s) { return json::read_float(v, s.sidebar_width); }},
    {"sidebar_visible", false, [](const Value& v, Settings& s) { return json::read_bool(v, s.sidebar_visible); }},
    {"last_folder", false, [](const Value& v, Settings& s) { return json::read_optional_path(v, s.last_folder); }},
    {"recent_files", false, [](const Value& v, Settings& s) { return read_recent_files(v, s.recent_files); }},
    {"markdown_mode", false, [](const Value& v, Settings& s) { return json::read_view_mode(v, s.markdown_mode); }},
    {"html_mode", false, [](const Value& v, Settings& s) { return json::read_view_mode(v, s.html_mode); }},
    {"csv_mode", false, [](const Value& v, Settings& s) { return json::read_view_mode(v, s.csv_mode); }},
    {"keymap", false, [](const Value& v, Settings& s) { return read_keymap(v, s.keymap); }},
}};

// A non-finite size would make the file unreadable on the next start.
float finite_or(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

std::string_view theme_mode_name(ThemeMode theme)
{
    return theme_names.at(static_cast<std::size_t>(theme));
}

std::filesystem::path settings_file_path()
{
    return config_dir() / "settings.json";
}

std::optional<Settings> parse_settings(std::string_view bytes)
{
    const auto document = json::parse_strict(bytes);
    if (!document)
        return std::nullopt;
    // read_record leaves fields that are not given alone, so the text {} yields these defaults.
    // After a failure the record may be half filled and is dropped.
    Settings settings;
    if (!json::read_record<Settings>(*document, fields, settings))
        return std::nullopt;
    return settings;
}

// Each key has to be spelled as in `fields`: reading skips unknown keys, so a mismatch would
// silently bring the default back on the next load.
std::string serialize_settings(const Settings& settings)
{
    // Source of the fallbacks for non-finite sizes: a NaN sidebar width is written as 220.
    const Settings defaults;
    json::TextWriter writer;
    writer.begin_object();
    writer.key("theme");
    writer.string_value(theme_mode_name(settings.theme));
    writer.key("editor_font_family");
    settings.editor_font_family ? writer.string_value(*settings.editor_font_family) : writer.null_value();
    writer.key("editor_font_size");
    writer.float_value(finite_or(settings.editor_font_size, defaults.editor_font_size));
    writer.key("preview_font_size");
    writer.float_value(finite_or(settings.preview_font_size, defaults.preview_font_size));
    writer.key("autosave");
    writer.bool_value(settings.autosave);
    writer.key("show_hidden_files");
    writer.bool_value(settings.show_hidden_files);
    writer.key("close_to_tray");
    writer.bool_value(settings.close_to_tray);
    writer.key("open_files_collapsed");
    writer.bool_value(settings.open_files_collapsed);
    writer.key("file_tree_collapsed");
    writer.bool_value(settings.file_tree_collapsed);
    writer.key("sidebar_width");
    writer.float_value(finite_or(settings.sidebar_width, defaults.sidebar_width));
    writer.key("sidebar_visible");
    writer.bool_value(settings.sidebar_visible);
    writer.key("last_folder");
    json::write_optional_path(writer, settings.last_folder);
    writer.key("recent_files");
    writer.begin_array();
    for (const auto& path : settings.recent_files) {
        // Skipped rather than written as null, since read_recent_files accepts only strings and a
        // null would make the whole file invalid.
        if (json::is_writable_path(path))
            writer.string_value(path.native());
    }
    writer.end_array();
    writer.key("markdown_mode");
    writer.string_value(view_mode_name(settings.markdown_mode));
    writer.key("html_mode");
    writer.string_value(view_mode_name(settings.html_mode));
    writer.key("csv_mode");
    writer.string_value(view_mode_name(settings.csv_mode));
    writer.key("keymap");
    writer.begin_object();
    // The map iterates in id order, so equal keymaps give equal text.
    for (const auto& [id, keys] : settings.keymap) {
        writer.key(id);
        writer.string_value(keys);
    }
    writer.end_object();
    writer.end_object();
    return writer.take();
}

Settings Settings::load()
{
    const auto bytes = read_profile_file(settings_file_path());
    if (!bytes)
        return Settings{};
    Settings settings = parse_settings(*bytes).value_or(Settings{});
    // A relative path names a different file in every working folder.
    if (settings.last_folder && settings.last_folder->is_relative()) {
        spdlog::warn("settings.json: relative last_folder dropped: {}", settings.last_folder->native());
        settings.last_folder.reset();
    }
    // Checked here and not in parse_settings, so that a relative entry does not discard the other
    // settings. An empty path counts as relative and goes too; the rest keep their order.
    std::erase_if(settings.recent_files, [](const std::filesystem::path& path) {
        if (!path.is_relative())
            return false;
        spdlog::warn("settings.json: relative recent file dropped: {}", path.native());
        return true;
    });
    return settings;
}

// Replaces the whole file, so keys that loading skipped as unknown are not carried over.
tl::expected<void, WriteError> Settings::save() const
{
    return atomic_write(settings_file_path(), serialize_settings(*this));
}

// `path` must not refer to an element of recent_files, because the erase moves or destroys
// elements before the insert copies it. With 20 entries, a new path makes 21 and the oldest is
// cut; a path already listed leaves 20.
void Settings::remember_recent_file(const std::filesystem::path& path)
{
    std::erase_if(recent_files, [&](const std::filesystem::path& entry) { return is_same_path(entry, path); });
    recent_files.insert(recent_files.begin(), path);
    if (recent_files.size() > max_recent_files)
        recent_files.resize(max_recent_files);
}

} // namespace scrivlet
