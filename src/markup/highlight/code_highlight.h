#pragma once

#include "src/markup/highlight/highlight_style.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace scrivlet {

// One coloured run of a code block; only the text colour is set.
struct HighlightSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    HighlightStyle style;
};

// Colours the text of one fenced code block for the preview and the HTML
// export. `token` is the block's language word (empty when it has none);
// unknown words colour as "Plain Text". The runs are in order, never empty,
// and cover every line the grammar engine could read.
std::vector<HighlightSpan> highlight_code(std::string_view token, std::string_view code, bool dark);

} // namespace scrivlet
