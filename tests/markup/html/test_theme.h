#pragma once

#include "src/markup/html/css_style.h"

namespace scrivlet::html::test {

// The light theme's colours, fixed so that tests do not follow theme edits.
inline const HtmlTheme light_theme{.text = hsla_from_rgb(0x33, 0x33, 0x33),
    .background = hsla_from_rgb(255, 255, 255),
    .primary = hsla_from_rgb(0x25, 0x63, 0xeb),
    .border = hsla_from_rgb(0xdd, 0xdd, 0xdd),
    .muted_surface = hsla_from_rgb(0xf5, 0xf5, 0xf5),
    .muted_text = hsla_from_rgb(0x73, 0x73, 0x73),
    .dark = false};

} // namespace scrivlet::html::test
