#pragma once

#include <cstdint>
#include <filesystem>

namespace scrivlet::bench {

// Writes about `bytes` of log-like text: access-log, syslog and application
// lines of varied length, many sharing long leading bytes (timestamps,
// levels), about one line in five a repeat of an earlier message, and one
// line in 10,000 holding the rare word "zebracorn". Deterministic.
void write_log_sample(const std::filesystem::path& path, std::uint64_t bytes);

} // namespace scrivlet::bench
