#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <spdlog/common.h>

namespace scrivlet {

// The event filter of SPDLOG_LEVEL: comma-separated directives, each a level
// ("info") or a target with a level ("tray=debug"). Without any valid
// directive only errors pass; with target directives alone, other targets
// are silent.
struct LogFilter {
    spdlog::level::level_enum default_level = spdlog::level::err;
    std::unordered_map<std::string, spdlog::level::level_enum> target_levels;
    // Directives that could not be parsed, to be reported and ignored.
    std::vector<std::string> rejected;
};

LogFilter parse_log_filter(std::string_view spec);

std::optional<spdlog::level::level_enum> parse_log_level(std::string_view text);

} // namespace scrivlet
