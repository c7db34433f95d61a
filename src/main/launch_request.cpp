#include "src/main/launch_request.h"

#include <sys/stat.h>

#include "src/util/profile_dirs.h"

namespace scrivlet {
namespace {

// stat, not lstat: links are followed in both tests.
bool names_existing_entry(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool names_regular_file(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

tl::expected<LaunchRequest, std::string_view> parse_launch_arguments(
    std::span<const std::string> arguments, std::optional<std::string_view> profile_dir)
{
    if (!arguments.empty() && arguments.front() == kEnginePreviewOption) {
        const bool accepted = arguments.size() == 2 && profile_dir && is_absolute_profile_path(*profile_dir)
                              && names_regular_file(arguments[1]);
        if (!accepted)
            return tl::unexpected(kExperimentModeMessage);
        return LaunchRequest{{}, std::filesystem::path(arguments[1])};
    }

    LaunchRequest request;
    for (const std::string& argument : arguments) {
        if (argument.starts_with("--") || !names_existing_entry(argument))
            continue;
        request.paths.emplace_back(argument);
    }
    return request;
}

} // namespace scrivlet
