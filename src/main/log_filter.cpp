/*
 * Parses the filter text into a default level and levels per target. Each directive is handled by
 * itself: a faulty one goes to the rejected list and the rest still count. The default is settled
 * last, because it depends on which kinds of directive were found.
 */
#include "src/main/log_filter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace scrivlet {
namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    // Only the first text is lowered, so the second must already be in lower case, as the names in
    // the level table are.
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}

bool is_target_name(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
    });
}

} // namespace

std::optional<spdlog::level::level_enum> parse_log_level(std::string_view text)
{
    using spdlog::level::level_enum;
    static constexpr std::array<std::pair<std::string_view, level_enum>, 12> levels = {{
        {"off", level_enum::off},
        {"error", level_enum::err},
        {"warn", level_enum::warn},
        {"info", level_enum::info},
        {"debug", level_enum::debug},
        {"trace", level_enum::trace},
        {"0", level_enum::off},
        {"1", level_enum::err},
        {"2", level_enum::warn},
        {"3", level_enum::info},
        {"4", level_enum::debug},
        {"5", level_enum::trace},
    }};
    // Only the names and digits in the table match; "warning" or "critical" gives nullopt.
    for (const auto& [name, level] : levels) {
        if (equals_ignoring_case(text, name))
            return level;
    }
    return std::nullopt;
}

LogFilter parse_log_filter(std::string_view spec)
{
    LogFilter filter;
    std::optional<spdlog::level::level_enum> default_level;
    while (!spec.empty()) {
        const std::size_t comma = std::min(spec.find(','), spec.size());
        const std::string_view directive = trim(spec.substr(0, comma));
        // For "a,b" this drops two characters, the directive and its comma. The last directive has
        // no comma, so the count is capped at what is left.
        spec.remove_prefix(std::min(comma + 1, spec.size()));
        if (directive.empty())
            continue;

        const std::size_t equals = directive.find('=');
        if (equals == std::string_view::npos) {
            // A directive without "=" can only be a level, so a bare "tray" is rejected. Of
            // several valid levels the last one wins.
            if (const auto level = parse_log_level(directive))
                default_level = level;
            else
                filter.rejected.emplace_back(directive);
            continue;
        }
        const std::string_view target = trim(directive.substr(0, equals));
        // The split is at the first "=", so "a=b=info" has the level text "b=info" and is
        // rejected.
        const auto level = parse_log_level(trim(directive.substr(equals + 1)));
        if (!is_target_name(target) || !level) {
            filter.rejected.emplace_back(directive);
            continue;
        }
        // A later directive replaces an earlier one: "tray=info,tray=debug" leaves debug.
        filter.target_levels.insert_or_assign(std::string(target), *level);
    }

    // "info,tray=debug" gives info, "tray=debug" alone gives off, and text with no valid directive
    // keeps the struct's err.
    if (default_level)
        filter.default_level = *default_level;
    else if (!filter.target_levels.empty())
        filter.default_level = spdlog::level::off;
    return filter;
}

} // namespace scrivlet
