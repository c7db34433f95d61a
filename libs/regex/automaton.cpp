/*
 * Answers queries over a finished automaton: group numbers by name, the farthest look-behind reach
 * and the approximate size.
 */
#include "libs/regex/automaton.h"

#include <algorithm>

namespace scrivlet::regex {

std::optional<std::size_t> Automaton::group_index(std::string_view name) const
{
    // Unnamed groups and group 0 are stored with empty names, so an empty search would find group
    // 0.
    if (name.empty())
        return std::nullopt;
    auto it = std::find(group_names_.begin(), group_names_.end(), name);
    if (it == group_names_.end())
        return std::nullopt;
    return std::size_t(it - group_names_.begin());
}

std::uint64_t Automaton::look_behind_reach() const
{
    std::uint64_t reach = 0;
    for (const auto& definition : look_behinds_)
        reach = std::max(reach, definition.reach);
    return reach;
}

std::size_t Automaton::memory_usage() const
{
    return states_.size() * sizeof(State) + transitions_.size() * sizeof(Transition)
        + (dense_.size() + alternatives_.size()) * sizeof(StateId);
}

} // namespace scrivlet::regex
