/*
 * Converts view modes to and from their stored names, using the enum's numeric value as the index
 * into one table.
 */
#include "src/settings/document_modes.h"

#include <array>

namespace scrivlet {
namespace {

// Must follow the order of ViewMode's values: Split is 1, so its name stays at index 1.
constexpr std::array<std::string_view, 3> view_mode_names = {"Edit", "Split", "Preview"};

template <typename Enum, std::size_t N>
std::optional<Enum> enum_from_name(const std::array<std::string_view, N>& names, std::string_view name)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name)
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

} // namespace

std::string_view view_mode_name(ViewMode mode)
{
    return view_mode_names.at(static_cast<std::size_t>(mode));
}

std::optional<ViewMode> view_mode_from_name(std::string_view name)
{
    return enum_from_name<ViewMode>(view_mode_names, name);
}

} // namespace scrivlet
