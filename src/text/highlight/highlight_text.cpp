#include "src/text/highlight/highlight_text.h"

#include <algorithm>

namespace scrivlet {

StringHighlightText::StringHighlightText(std::string_view text) : text_(text)
{
    starts_.push_back(0);
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        starts_.push_back(at + 1);
}

std::size_t StringHighlightText::line_of(std::size_t offset) const
{
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
}

std::string_view StringHighlightText::line(std::size_t line, std::string&) const
{
    const std::size_t start = starts_[line];
    return text_.substr(start, line_end(line) - start);
}

} // namespace scrivlet
