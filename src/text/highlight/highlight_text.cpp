/*
 * Finds all line starts once, when a text is wrapped, so that looking up the line of an offset is
 * a binary search and not a rescan. The string gives out views of its one piece, while the
 * snapshot may need the scratch string.
 */
#include "src/text/highlight/highlight_text.h"

#include <algorithm>
#include <utility>

namespace scrivlet {
namespace {

// Appends the starts of the lines that begin in `piece`, which starts at
// `offset` of its text.
void add_line_starts(std::string_view piece, std::size_t offset, std::vector<std::size_t>& starts)
{
    for (std::size_t at = piece.find('\n'); at != std::string_view::npos; at = piece.find('\n', at + 1))
        starts.push_back(offset + at + 1);
}

std::size_t line_holding(const std::vector<std::size_t>& starts, std::size_t offset)
{
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
}

} // namespace

std::string_view HighlightText::line_head(std::size_t line, std::size_t most, std::string& scratch) const
{
    const std::size_t start = line_start(line);
    const std::size_t end = line_end(line);
    // Comparing lengths avoids forming start + most when `most` is huge, where the sum could
    // overflow.
    return bytes(start, end - start > most ? start + most : end, scratch);
}

StringHighlightText::StringHighlightText(std::string_view text) : text_(text)
{
    starts_.push_back(0);
    add_line_starts(text, 0, starts_);
}

std::size_t StringHighlightText::line_of(std::size_t offset) const
{
    return line_holding(starts_, offset);
}

std::string_view StringHighlightText::bytes(std::size_t start, std::size_t end, std::string&) const
{
    return text_.substr(start, end - start);
}

SnapshotHighlightText::SnapshotHighlightText(TextSnapshot text) : text_(std::move(text))
{
    starts_.push_back(0);
    std::size_t offset = 0;
    for (const std::string_view piece : text_.pieces()) {
        // The running offset makes starts relative to the whole text; a '\n' that ends one piece
        // yields the first offset of the next.
        add_line_starts(piece, offset, starts_);
        offset += piece.size();
    }
}

std::size_t SnapshotHighlightText::line_of(std::size_t offset) const
{
    return line_holding(starts_, offset);
}

std::string_view SnapshotHighlightText::bytes(std::size_t start, std::size_t end, std::string& scratch) const
{
    return text_.view(start, end - start, scratch);
}

} // namespace scrivlet
