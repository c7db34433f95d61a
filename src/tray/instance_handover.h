#pragma once

#include <filesystem>
#include <span>

namespace scrivlet::tray {

enum class HandoverOutcome {
    // The running instance took the paths.
    HandedOver,
    // There were no paths; the running instance was asked for its window.
    ShowRequested,
    // No running instance, or it did not take the paths: start up as usual.
    NoInstance,
};

// The later start's end of the hand-over, for the profile of this process.
// Relative paths are made absolute against this process's current folder
// first, since the running instance's folder may be another.
HandoverOutcome hand_over_to_running_instance(std::span<const std::filesystem::path> paths);

// The same with the host at `socket_path`.
HandoverOutcome hand_over(const std::filesystem::path& socket_path, std::span<const std::filesystem::path> paths);

} // namespace scrivlet::tray
