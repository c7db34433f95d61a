#pragma once

#include "libs/mermaid/scene.h"
#include "libs/mermaid/theme.h"

#include <string>
#include <string_view>

namespace scrivlet::mermaid {

// Serialises a scene as a standalone SVG document. The root carries the
// theme's font list, size and text fill; a full-size rectangle carries its
// background.
std::string write_svg(const Scene& scene, const Theme& theme);

// Formats a coordinate with at most two decimals.
std::string number(double value);

// Escapes text for SVG character data and attribute values.
std::string xml_escape(std::string_view text);

} // namespace scrivlet::mermaid
