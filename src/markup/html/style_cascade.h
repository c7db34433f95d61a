#pragma once

#include "src/markup/html/css_style.h"
#include "src/markup/html/html_node.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::html {

// The specificity with which `selector` matches `node`, or none. Child and
// sibling combinators, pseudo-classes and attribute selectors never match.
std::optional<std::uint32_t> selector_specificity(std::string_view selector, const HtmlNode& node);

// The computed style of an element: the parent's inherited fields, the tag
// defaults, the matching style-sheet rules by specificity and order, the
// element's style attribute, then the list marker. `base_size` is the base
// font size of the whole render.
InlineStyle compute_style(const HtmlNode& node, const InlineStyle& parent, const std::vector<CssRule>& rules,
                          float base_size, const HtmlTheme& theme, std::optional<std::string> marker);

} // namespace scrivlet::html
