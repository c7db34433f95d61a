#include "src/text/highlight/highlight_text.h"

#include <algorithm>
#include <utility>

namespace scrivlet {

std::string_view HighlightText::line_head(std::size_t line, std::size_t most, std::string& scratch) const
{
    const std::size_t start = line_start(line);
    const std::size_t end = line_end(line);
    return bytes(start, end - start > most ? start + most : end, scratch);
}

std::size_t IndexedHighlightText::line_of(std::size_t offset) const
{
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
}

void IndexedHighlightText::add_piece(std::string_view piece)
{
    for (std::size_t at = piece.find('\n'); at != std::string_view::npos; at = piece.find('\n', at + 1))
        starts_.push_back(indexed_ + at + 1);
    indexed_ += piece.size();
}

StringHighlightText::StringHighlightText(std::string_view text) : text_(text)
{
    add_piece(text);
}

std::string_view StringHighlightText::bytes(std::size_t start, std::size_t end, std::string&) const
{
    return text_.substr(start, end - start);
}

SnapshotHighlightText::SnapshotHighlightText(TextSnapshot text) : text_(std::move(text))
{
    for (const std::string_view piece : text_.pieces())
        add_piece(piece);
}

std::string_view SnapshotHighlightText::bytes(std::size_t start, std::size_t end, std::string& scratch) const
{
    return text_.view(start, end - start, scratch);
}

} // namespace scrivlet
