// Following one edit with a search's matches instead of searching again.
// For a pattern whose matches span at most `longest` bytes, and that looks
// at most `behind` bytes before and `ahead` bytes after a match, whether a
// match starts at p depends only on the text [p - behind, p + longest +
// ahead). So matches that start `longest + ahead` before the change are the
// old ones, and from `behind` after the change's new end the text is the
// old one moved: there the search from a position gives the old search's
// answer from the moved position, which the old list tells as long as the
// position does not lie inside an old match. The text in between is
// searched. Patterns that may match an empty text are left to a whole
// search: their loop steps over empty matches depending on the match
// before, which the list does not keep.

#include <algorithm>
#include <memory>

#include "engine/bulk_search/bulk_search.h"
#include "engine/bulk_search/compiled_pattern.h"
#include "engine/bulk_search/document_reader.h"
#include "engine/bulk_search/match_chain.h"

namespace scrivlet::engine {

namespace {

constexpr std::uint64_t follow_block_bytes = 16 << 10;
// How far a search past the old list's last match looks at a time.
constexpr std::uint64_t onward_step = 64 << 10;

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : 0;
}

class Follower {
public:
    Follower(const std::vector<MatchRange>& old, bool old_complete, const TextChange& change, const MatchReach& reach,
        std::uint64_t length, std::uint64_t budget)
        : old_(old),
          old_complete_(old_complete),
          change_(change),
          reach_(reach),
          length_(length),
          budget_(budget)
    {
    }

    // Nothing when the budget ran out.
    tl::expected<std::optional<std::vector<MatchRange>>, BulkError> run(MatchFinder& finder, std::size_t cap)
    {
        const std::uint64_t settled = saturating_sub(change_.start, reach_.longest + reach_.ahead);
        std::size_t kept = 0;
        while (kept < old_.size() && old_[kept].first < settled)
            ++kept;
        out_.assign(old_.begin(), old_.begin() + std::ptrdiff_t(kept));
        std::uint64_t pos = kept == 0 ? 0 : old_[kept - 1].second;
        // No old match starts between the last kept one's end and the next
        // one, which lies past `settled`; the text before `settled` did not
        // change. Past a list cut short nothing is known.
        if (kept < old_.size() || old_complete_)
            pos = std::max(pos, settled);
        const std::uint64_t origin = pos;
        const std::uint64_t moved_from = change_.new_end + reach_.behind;
        while (out_.size() < cap && pos <= length_) {
            std::uint64_t limit = moved_from;
            if (pos >= moved_from) {
                const std::uint64_t before = pos - change_.new_end + change_.old_end;
                const auto next = std::lower_bound(old_.begin(), old_.end(), before,
                    [](const MatchRange& m, std::uint64_t at) { return m.first < at; });
                const bool inside = next != old_.begin() && std::prev(next)->second > before;
                if (!inside) {
                    if (next != old_.end() || old_complete_) {
                        adopt_moved(next, cap);
                        // A list cut short goes on past its last match.
                        if (old_complete_ || old_.empty() || out_.size() >= cap)
                            return std::move(out_);
                        pos = moved(old_.back().second);
                        continue;
                    }
                    limit = pos + onward_step;
                } else {
                    limit = moved(std::prev(next)->second);
                }
            }
            limit = std::min(limit, length_ + 1);
            if (limit - origin > budget_)
                return std::nullopt;
            auto found = finder.find(pos, limit);
            if (!found)
                return tl::unexpected(found.error());
            if (!*found) {
                pos = limit;
                continue;
            }
            out_.emplace_back((*found)->start, (*found)->end);
            pos = (*found)->end;
        }
        return std::move(out_);
    }

private:
    std::uint64_t moved(std::uint64_t before) const { return before - change_.old_end + change_.new_end; }

    void adopt_moved(std::vector<MatchRange>::const_iterator from, std::size_t cap)
    {
        for (auto it = from; it != old_.end() && out_.size() < cap; ++it)
            out_.emplace_back(moved(it->first), moved(it->second));
    }

    const std::vector<MatchRange>& old_;
    bool old_complete_;
    TextChange change_;
    MatchReach reach_;
    std::uint64_t length_;
    std::uint64_t budget_;
    std::vector<MatchRange> out_;
};

} // namespace

tl::expected<std::optional<BulkMatches>, BulkError> follow_change(const EngineDocument& document, PatternKind kind,
    std::string_view pattern, const BulkMatches& before, const TextChange& change, std::uint64_t budget)
{
    auto compiled = compile_search_pattern(kind, pattern);
    if (!compiled)
        return tl::unexpected(compiled.error());
    return follow_change(document, **compiled, before, change, budget);
}

tl::expected<std::optional<BulkMatches>, BulkError> follow_change(const EngineDocument& document,
    const CompiledPattern& pattern, const BulkMatches& before, const TextChange& change, std::uint64_t budget)
{
    if (!pattern.reach)
        return std::nullopt;

    // The old list with the first match it left out, when there was one.
    std::vector<MatchRange> old = before.ranges;
    if (before.next)
        old.push_back(*before.next);
    const bool old_complete = !before.truncated;

    DocumentReader reader(document, std::stop_token(), follow_block_bytes, {}, pattern.overlap());
    std::unique_ptr<MatchFinder> finder;
    if (pattern.regex)
        finder = std::make_unique<RegexFinder>(*pattern.regex->matcher, reader);
    else
        finder = std::make_unique<LiteralFinder>(pattern.literal, reader);

    Follower follower(old, old_complete, change, *pattern.reach, document.length(), budget);
    auto found = follower.run(*finder, bulk_match_cap + 1);
    if (!found)
        return tl::unexpected(found.error());
    if (!*found)
        return std::nullopt;
    BulkMatches matches;
    matches.ranges = std::move(**found);
    matches.truncated = matches.ranges.size() > bulk_match_cap;
    if (matches.truncated) {
        matches.next = matches.ranges[bulk_match_cap];
        matches.ranges.resize(bulk_match_cap);
    }
    return matches;
}

} // namespace scrivlet::engine
