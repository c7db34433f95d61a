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
    // The kept command-line paths, in order, made absolute against the
    // current folder: whatever stores them later must name the same file
    // from any folder.
    std::vector<std::filesystem::path> paths;
    // The experiment mode's test file, made absolute as well.
    std::optional<std::filesystem::path> engine_editor_file;
    // Arguments that exist but cannot be opened (FIFOs, devices, /proc
    // files), each with the line that tells the user why.
    std::vector<std::string> refused;

    bool operator==(const LaunchRequest&) const = default;
};

inline constexpr std::string_view engine_editor_option = "--engine-preview";
inline constexpr std::string_view experiment_mode_message =
    "实验模式需要独立的 SCRIVLET_PROFILE_DIR 绝对路径和一个测试文件";

// Turns the arguments after the program name into a request. "--engine-preview"
// first asks for the experiment mode, which needs exactly one test file that
// is a regular file and an absolute `profile_dir`; when it is not met the
// error is experiment_mode_message. Otherwise options ("--…") and arguments
// that name nothing are dropped silently; those that name something other
// than a regular file or a folder are refused.
tl::expected<LaunchRequest, std::string_view> parse_launch_arguments(
    std::span<const std::string> arguments, std::optional<std::string_view> profile_dir);

} // namespace scrivlet
