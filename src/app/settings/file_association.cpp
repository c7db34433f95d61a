#include "src/app/settings/file_association.h"

#include "src/document/error_texts/error_texts.h"
#include "src/settings/profile_file.h"
#include "src/util/atomic_write.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

namespace scrivlet {

const std::array<FileTypeGroup, 4> FILE_TYPE_GROUPS = {{
    {"Markdown (.md, .markdown)", {"md", "markdown"}, "text/markdown"},
    {"纯文本 (.txt)", {"txt"}, "text/plain"},
    {"HTML (.html, .htm)", {"html", "htm"}, "text/html"},
    {"CSV (.csv)", {"csv"}, "text/csv"},
}};

namespace {

namespace fs = std::filesystem;
using Result = tl::expected<void, std::string>;

constexpr std::string_view defaults_group = "Default Applications";
constexpr std::string_view added_group = "Added Associations";

std::optional<fs::path> absolute_variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return fs::path(value);
}

// A base folder of the desktop's conventions: the variable, else `fallback`
// below the home folder.
std::optional<fs::path> base_dir(const char* variable, const char* fallback)
{
    if (auto value = absolute_variable(variable))
        return value;
    if (auto home = absolute_variable("HOME"))
        return *home / fallback;
    return std::nullopt;
}

// The characters that make an Exec argument need quotes.
constexpr std::string_view exec_reserved_characters = " \t\n\"'\\><~|&;$*?#()`";

// One argument of an Exec line. Quoted only when it needs it: the simple
// parsers of some desktops take the first word as it stands, quotes and
// all, so a plain path must stay bare. A literal "%" is doubled either way.
std::string exec_argument(std::string_view argument)
{
    const bool needs_quotes =
        argument.empty() || argument.find_first_of(exec_reserved_characters) != std::string_view::npos;
    std::string text = needs_quotes ? "\"" : "";
    for (const char c : argument) {
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\'))
            text += '\\';
        if (c == '%')
            text += '%';
        text += c;
    }
    if (needs_quotes)
        text += '"';
    return text;
}

// The escapes of a desktop entry's string values.
std::string escaped_value(std::string_view value)
{
    std::string escaped;
    for (const char c : value) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split_lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool is_group_header(std::string_view line)
{
    const std::string_view text = trimmed(line);
    return text.size() >= 2 && text.front() == '[' && text.back() == ']';
}

std::optional<std::string_view> key_of(std::string_view line)
{
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || is_group_header(line))
        return std::nullopt;
    return trimmed(line.substr(0, equals));
}

// Sets `key` in `group` to what `value_for` makes of its old value (empty
// when absent), adding the group or the key at the group's end when missing.
template <typename ValueFor>
void set_group_value(std::vector<std::string>& lines, std::string_view group, std::string_view key, ValueFor value_for)
{
    const std::string header = fmt::format("[{}]", group);
    auto it =
        std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return trimmed(line) == header; });
    if (it == lines.end()) {
        if (!lines.empty() && !trimmed(lines.back()).empty())
            lines.emplace_back();
        lines.push_back(header);
        lines.push_back(fmt::format("{}={}", key, value_for(std::string_view())));
        return;
    }
    auto insert_at = std::next(it);
    for (auto line = std::next(it); line != lines.end() && !is_group_header(*line); ++line) {
        if (key_of(*line) == key) {
            const std::string_view old = std::string_view(*line).substr(line->find('=') + 1);
            *line = fmt::format("{}={}", key, value_for(trimmed(old)));
            return;
        }
        if (!trimmed(*line).empty())
            insert_at = std::next(line);
    }
    lines.insert(insert_at, fmt::format("{}={}", key, value_for(std::string_view())));
}

// The program first in a ";"-separated list of desktop ids, once.
std::string with_program_first(std::string_view ids)
{
    std::string result = fmt::format("{};", desktop_file_id);
    std::size_t start = 0;
    while (start < ids.size()) {
        const std::size_t end = std::min(ids.find(';', start), ids.size());
        const std::string_view id = trimmed(ids.substr(start, end - start));
        if (!id.empty() && id != desktop_file_id)
            result += fmt::format("{};", id);
        start = end + 1;
    }
    return result;
}

// The list as it is, empty when there is none yet. One that exists but
// cannot be read must not be replaced: the user's entries would be lost.
tl::expected<std::string, std::string> read_optional_file(const fs::path& path)
{
    std::error_code error;
    if (!fs::exists(path, error) && !error)
        return std::string();
    if (auto bytes = read_profile_file(path))
        return std::move(*bytes);
    return tl::unexpected(fmt::format("无法读取 {}：不是可读的普通文件", path.string()));
}

Result write_file(const fs::path& path, std::string_view bytes)
{
    if (auto written = atomic_write(path, bytes); !written)
        return tl::unexpected(fmt::format("无法写入 {}：{}", path.string(), error_texts::text(written.error())));
    return {};
}

// A mimeapps.list kept as a link (to a dotfiles folder, say) is written
// through the link rather than replaced by a file.
fs::path link_target(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_symlink(path, error))
        return path;
    const fs::path target = fs::canonical(path, error);
    return error ? path : target;
}

} // namespace

std::string desktop_entry_text(const fs::path& executable)
{
    std::string mime_types;
    for (const auto& group : FILE_TYPE_GROUPS)
        mime_types += fmt::format("{};", group.mime_type);
    return fmt::format("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Scrivlet\n"
                       "Comment=Scrivlet Markdown 编辑器\n"
                       "Exec={} %F\n"
                       "Terminal=false\n"
                       "MimeType={}\n",
        escaped_value(exec_argument(executable.string())), mime_types);
}

std::string merged_mimeapps_list(std::string_view mimeapps, const std::vector<std::string_view>& defaults)
{
    std::vector<std::string> lines = split_lines(mimeapps);
    for (const auto& group : FILE_TYPE_GROUPS)
        set_group_value(lines, added_group, group.mime_type, with_program_first);
    for (const auto mime_type : defaults)
        set_group_value(
            lines, defaults_group, mime_type, [](std::string_view) { return std::string(desktop_file_id); });
    std::string text;
    for (const auto& line : lines)
        text += line + '\n';
    return text;
}

Result register_file_type_group(std::size_t group_index)
{
    // One writer at a time: each registration reads the list, adds its
    // type and writes it back, so two at once would drop one's type.
    static std::mutex registering;
    const std::lock_guard lock(registering);
    if (group_index >= FILE_TYPE_GROUPS.size())
        return tl::unexpected(std::string("未知的格式分组"));

    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return tl::unexpected(fmt::format("无法定位程序路径：{}", error.message()));

    const auto data_home = base_dir("XDG_DATA_HOME", ".local/share");
    const auto config_home = base_dir("XDG_CONFIG_HOME", ".config");
    if (!data_home || !config_home)
        return tl::unexpected(std::string("无法确定用户的配置文件夹"));

    if (auto written = write_file(*data_home / "applications" / desktop_file_id, desktop_entry_text(executable));
        !written)
        return written;

    const fs::path mimeapps = link_target(*config_home / "mimeapps.list");
    const auto existing = read_optional_file(mimeapps);
    if (!existing)
        return tl::unexpected(existing.error());
    return write_file(mimeapps, merged_mimeapps_list(*existing, {FILE_TYPE_GROUPS[group_index].mime_type}));
}

} // namespace scrivlet
