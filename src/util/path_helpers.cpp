/*
 * Takes names and extensions out of paths and picks an unused name for an image. The extension,
 * the display name and the Markdown test all build on one notion of a path's last real component.
 */
#include "src/util/path_helpers.h"

#include "src/util/utf8.h"

#include <algorithm>
#include <sys/stat.h>

namespace scrivlet {
namespace {

bool exists_without_following_links(const std::filesystem::path& path)
{
    // lstat looks at the link itself, so a dangling one counts as taken. Any failure counts as
    // free, also when the folder is missing.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool extension_is_one_of(const std::filesystem::path& path, std::initializer_list<std::string_view> extensions)
{
    // The extension arrives in lower case, so the listed ones must be in lower case too.
    const auto extension = path_extension(path);
    return extension && std::find(extensions.begin(), extensions.end(), *extension) != extensions.end();
}

} // namespace

std::optional<std::filesystem::path> path_file_name(const std::filesystem::path& path)
{
    std::optional<std::filesystem::path> last;
    // "/a/b/./" is walked as "a", "b", "." and an empty component, which leaves "b"; filename()
    // would be empty there.
    for (const auto& component : path.relative_path()) {
        const auto& name = component.native();
        if (name.empty() || name == ".")
            continue;
        last = component;
    }
    if (!last || last->native() == "..")
        return std::nullopt;
    return last;
}

std::optional<std::string> path_extension(const std::filesystem::path& path)
{
    const auto name = path_file_name(path);
    if (!name)
        return std::nullopt;
    const std::string& text = name->native();
    const auto dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    // A name ending in a full stop gives an empty extension, not none.
    std::string extension = text.substr(dot + 1);
    if (!utf8::is_valid(extension))
        return std::nullopt;
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return extension;
}

std::string path_display_string(const std::filesystem::path& path)
{
    const auto name = path_file_name(path);
    return utf8::to_valid(name ? name->native() : path.native());
}

bool is_markdown_path(const std::filesystem::path& path)
{
    return extension_is_one_of(path, {"md", "mkd", "mdown", "markdown"});
}

std::filesystem::path unique_image_name(const std::filesystem::path& folder, std::string_view extension)
{
    // The extension comes without its full stop: "png" tries "image.png", then "image-1.png".
    // Nothing is created, so the name is only known to be unused when it was tested.
    const std::string suffix = "." + std::string(extension);
    auto candidate = folder / ("image" + suffix);
    for (unsigned long long n = 1; exists_without_following_links(candidate); ++n)
        candidate = folder / ("image-" + std::to_string(n) + suffix);
    return candidate;
}

} // namespace scrivlet
