/*
 * Walks through a text's matches one at a time, from left to right. The loop step asks a finder
 * for the next match from the state's position and then moves that position past it, while the
 * finders read the text through their reader. A search that stops early returns an error, the
 * reader's failure or else cancellation, so it is not mistaken for finding no match.
 */
#include "engine/bulk_search/match_chain.h"

#include <algorithm>
#include <cstring>

namespace scrivlet::engine {

tl::expected<std::optional<MatchSpan>, BulkError> RegexFinder::find(std::uint64_t from, std::uint64_t start_limit)
{
    switch (matcher_.find(reader_, from, start_limit)) {
    case regex::SearchResult::Match: return MatchSpan{matcher_.slots()[0], matcher_.slots()[1]};
    case regex::SearchResult::NoMatch: return std::nullopt;
    case regex::SearchResult::Stopped: break;
    }
    return tl::unexpected(reader_.failure().value_or(BulkError::cancelled()));
}

BulkError LiteralFinder::stopped() const
{
    return reader_.failure().value_or(BulkError::cancelled());
}

tl::expected<std::optional<MatchSpan>, BulkError> LiteralFinder::find(std::uint64_t from, std::uint64_t start_limit)
{
    if (pattern_.empty())
        return find_boundary(from, start_limit);
    const std::uint64_t n = pattern_.size();
    const std::uint64_t length = reader_.length();
    // n <= length is tested first because length - n is unsigned and would wrap for a literal
    // longer than the text.
    for (std::uint64_t p = from; p < start_limit && n <= length && p <= length - n;) {
        regex::Window w;
        if (!reader_.window_at(p, w))
            return tl::unexpected(stopped());
        // Starts before the cover's end lie whole in the window.
        const std::uint64_t starts_end = std::min(w.cover_end, start_limit);
        // The n - 1 extra bytes admit a match at the last allowed start: with starts_end 100 and n
        // 3 the search runs to 102, so [99, 102) is found but no start at 100.
        const std::uint64_t search_end = std::min(w.base + w.size, starts_end + n - 1);
        if (search_end >= p + n) {
            const void* found = ::memmem(w.bytes + (p - w.base), search_end - p, pattern_.data(), n);
            if (found != nullptr) {
                const std::uint64_t start = w.base + std::uint64_t(static_cast<const std::uint8_t*>(found) - w.bytes);
                return MatchSpan{start, start + n};
            }
        }
        p = starts_end;
    }
    return std::nullopt;
}

tl::expected<std::optional<MatchSpan>, BulkError> LiteralFinder::find_boundary(
    std::uint64_t from, std::uint64_t start_limit)
{
    const std::uint64_t length = reader_.length();
    regex::Window w;
    for (std::uint64_t p = from; p < start_limit && p <= length; ++p) {
        // Comes before the window is used, since no byte stands at length.
        if (p == length)
            return MatchSpan{p, p};
        if ((p < w.cover_begin || p >= w.cover_end || w.bytes == nullptr) && !reader_.window_at(p, w))
            return tl::unexpected(stopped());
        if ((w.bytes[p - w.base] & 0xC0) != 0x80)
            return MatchSpan{p, p};
    }
    return std::nullopt;
}

tl::expected<std::optional<ChainStep>, BulkError> chain_step(
    MatchFinder& finder, ChainState& state, std::uint64_t limit, std::uint64_t length)
{
    if (state.pos > length || state.pos >= limit)
        return std::nullopt;
    auto found = finder.find(state.pos, limit);
    if (!found)
        return tl::unexpected(found.error());
    if (!*found)
        return std::nullopt;
    const MatchSpan m = **found;
    // No empty match directly after another match.
    const bool handed_on = !(m.start == m.end && state.previous_end == m.end);
    if (handed_on)
        state.previous_end = m.end;
    // Without the extra byte an empty match would be found again forever. For a* over "aab" with
    // limit 4, the matches are [0, 2), then [2, 2), which is not handed on, then [3, 3), leaving
    // the position at 4, past the text.
    state.pos = m.start != m.end ? m.end : m.end + 1;
    return ChainStep{m, handed_on};
}

} // namespace scrivlet::engine
