/*
 * Sorts start-up arguments in one of two ways. The experiment option in first place is all or
 * nothing, while ordinary arguments are judged one by one, so a bad path does not stop the others
 * from opening.
 */
#include "src/main/launch_request.h"

#include <sys/stat.h>

#include "src/document/error_texts/error_texts.h"
#include "src/util/openable_path.h"
#include "src/util/profile_dirs.h"

namespace scrivlet {
namespace {

std::filesystem::path absolute(const std::string& path)
{
    std::error_code error;
    auto made = std::filesystem::absolute(path, error);
    // Falls back to the path as given if the current folder cannot be determined.
    return error ? std::filesystem::path(path) : made;
}

// stat, not lstat: links are followed.
bool names_regular_file(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

tl::expected<LaunchRequest, std::string_view> parse_launch_arguments(
    std::span<const std::string> arguments, std::optional<std::string_view> profile_dir)
{
    if (!arguments.empty() && arguments.front() == engine_editor_option) {
        // The count is tested before arguments[1] is read, and profile_dir before it is
        // dereferenced.
        const bool accepted = arguments.size() == 2 && profile_dir && is_absolute_profile_path(*profile_dir)
            && names_regular_file(arguments[1]);
        if (!accepted)
            return tl::unexpected(experiment_mode_message);
        return LaunchRequest{{}, absolute(arguments[1]), {}};
    }

    LaunchRequest request;
    for (const std::string& argument : arguments) {
        // A file named "--x" is skipped as well, but "./--x" is taken as a path.
        if (argument.starts_with("--") || argument.empty())
            continue;
        const auto openable = check_openable(argument);
        if (openable) {
            request.paths.push_back(absolute(argument));
        } else if (openable.error() != OpenRefusal::Missing) {
            request.refused.push_back("无法打开 " + argument + "：" + error_texts::text(openable.error()));
        }
    }
    return request;
}

} // namespace scrivlet
