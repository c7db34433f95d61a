#pragma once

#include "src/markup/highlight/highlight_style.h"

#include <cstddef>
#include <optional>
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
// The first use of a language reads its grammar and compiles its patterns,
// tens of milliseconds: afterwards the language counts as prepared.
std::vector<HighlightSpan> highlight_code(std::string_view token, std::string_view code, bool dark);

// The same, or nothing when the language is not prepared yet, so that a
// caller on the UI thread can leave that first use to a worker.
std::optional<std::vector<HighlightSpan>> highlight_code_if_prepared(
    std::string_view token, std::string_view code, bool dark);

} // namespace scrivlet
