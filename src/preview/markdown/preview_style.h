#pragma once

#include "src/preview/markdown/markdown_view.h"

#include <cstdint>

namespace scrivlet::preview {

// Headings by level: 26, 20, 16.5, 15, 14 and 13.5 px at weight 600; the
// first three levels keep 4 px below them.
HeadingStyle preview_heading_style(std::uint8_t level);

// Code boxes: the theme's muted surface when dark, #F6F8FA when light.
QColor preview_code_background(bool dark, const QColor& muted_surface);

// Colours code blocks by their language word.
CodeHighlighter preview_code_highlight(bool dark);

} // namespace scrivlet::preview
