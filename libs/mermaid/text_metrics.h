#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::mermaid {

// Width estimate of one line of UTF-8 text, in pixels. Deliberately on the
// generous side: a label drawn narrower than its box looks fine, one drawn
// wider overlaps its neighbours. CJK and other wide characters take a full em.
double text_width(std::string_view text, double font_size);

double line_height(double font_size);

struct TextSize {
    double width = 0;
    double height = 0;
};

TextSize text_block_size(const std::vector<std::string>& lines, double font_size);

} // namespace scrivlet::mermaid
