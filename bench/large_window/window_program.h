#pragma once

#include <X11/Xlib.h>

#include <filesystem>
#include <optional>
#include <sys/types.h>
#include <utility>

namespace scrivlet::bench {

// Starts the program beside this benchmark on `document` with a private
// profile under `profile` (in the experiment mode's editor when asked),
// logging at debug level to the profile's scrivlet.log, and waits up to a
// minute for its window; none when it did not show one. `program` names
// another build of it to start instead, for a run beside that build.
std::optional<std::pair<pid_t, Window>> start_program(Display* display, const std::filesystem::path& document,
    const std::filesystem::path& profile, bool experiment_mode = false, const std::filesystem::path& program = {});

} // namespace scrivlet::bench
