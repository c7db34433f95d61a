#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace scrivlet::bench {

// Seeded application-log text of about `bytes` bytes: time-stamped lines of
// several levels and threads with varied messages, and after most errors a
// stack trace of a dozen frames with nested causes. Every error line says
// how long a call took, almost always in digits ("took 412 ms"), about
// once per four megabytes in a word ("took forever ms"). A non-empty
// `middle_line` is written as a line of its own halfway. Written in pieces,
// so the text never sits in memory whole; false when the file cannot be
// written.
bool write_log_file(
    const std::filesystem::path& path, std::uint64_t bytes, std::uint64_t seed, std::string_view middle_line = {});

} // namespace scrivlet::bench
