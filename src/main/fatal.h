#pragma once

#include <string_view>

namespace scrivlet {

inline constexpr int fatal_exit_status = 101;

// Ends start-up after an error it cannot go on from: one line on standard
// error, the log flushed, status 101.
[[noreturn]] void exit_fatal(std::string_view text);

} // namespace scrivlet
