#pragma once

#include <filesystem>
#include <span>
#include <vector>

namespace scrivlet::tray {

enum class HandoverOutcome {
    // The running instance took the paths.
    HandedOver,
    // There were no paths; the running instance was asked for its window.
    ShowRequested,
    // No running instance, or it did not take the paths: start up as usual.
    NoInstance,
    // A running instance exists, but no path could be sent: every name
    // lacks a UTF-8 form, which the message cannot carry.
    Unsendable,
};

// The later start's end of the hand-over, for the profile of this process.
// Relative paths are made absolute against this process's current folder
// first, since the running instance's folder may be another. Names without
// a UTF-8 form are not sent; they are added to `unsendable` when a running
// instance was found.
HandoverOutcome hand_over_to_running_instance(
    std::span<const std::filesystem::path> paths, std::vector<std::filesystem::path>* unsendable = nullptr);

// The same with the host at `socket_path`.
HandoverOutcome hand_over(const std::filesystem::path& socket_path, std::span<const std::filesystem::path> paths,
    std::vector<std::filesystem::path>* unsendable = nullptr);

} // namespace scrivlet::tray
