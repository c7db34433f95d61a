#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet {

// What the process entry hands to the run step and on to the shell.
struct LaunchRequest {
    // The kept command-line paths, in order, exactly as typed.
    std::vector<std::filesystem::path> paths;
    // The experiment mode's test file, exactly as typed.
    std::optional<std::filesystem::path> engine_preview_file;

    bool operator==(const LaunchRequest&) const = default;
};

inline constexpr std::string_view kEnginePreviewOption = "--engine-preview";
inline constexpr std::string_view kExperimentModeMessage =
    "实验模式需要独立的 SCRIVLET_PROFILE_DIR 绝对路径和一个测试文件";

// Turns the arguments after the program name into a request. "--engine-preview"
// first asks for the experiment mode, which needs exactly one test file that
// is a regular file and an absolute `profile_dir`; when it is not met the
// error is kExperimentModeMessage. Otherwise options ("--…") and arguments
// that name nothing are dropped silently.
tl::expected<LaunchRequest, std::string_view> parse_launch_arguments(
    std::span<const std::string> arguments, std::optional<std::string_view> profile_dir);

} // namespace scrivlet
