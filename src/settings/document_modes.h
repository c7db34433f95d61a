#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "src/util/document_kind.h"

namespace scrivlet {

// How a document is shown: the editor alone, editor and preview side by
// side, or the preview alone.
enum class ViewMode : std::uint8_t { Edit = 0, Split = 1, Preview = 2 };

// The names used in settings.json and session.json ("Split", "large"); the
// capitalisation is exact in both directions.
std::string_view view_mode_name(ViewMode mode);
std::optional<ViewMode> view_mode_from_name(std::string_view name);

} // namespace scrivlet
