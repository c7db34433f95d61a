#pragma once

#include "libs/mermaid/scene.h"

#include <optional>
#include <string>
#include <string_view>

namespace scrivlet::mermaid {

// Style properties a diagram may set on its nodes and edges ("fill:#f9f,
// stroke:#333,stroke-width:4px,color:#fff"). Unknown properties and values
// with characters outside a plain colour or length are ignored.
struct StyleRules {
    std::optional<std::string> fill;
    std::optional<std::string> stroke;
    std::optional<double> stroke_width;
    std::optional<std::string> dash;
    std::optional<std::string> color;

    // Later rules win.
    void merge(const StyleRules& other);
    void apply_to(Paint& paint) const;
};

StyleRules parse_style_rules(std::string_view text);

} // namespace scrivlet::mermaid
