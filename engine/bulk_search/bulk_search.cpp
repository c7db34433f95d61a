/*
 * Finds the matches of a literal or a regular expression in a snapshot and either lists them or
 * writes the text with them replaced. Both entry points drive the same scanners, which hand
 * matches in text order to a callback: true asks for more, false ends the scan without an error,
 * and an error ends it as a failure. Replacing streams its output: the callback copies the text
 * between matches and then the replacement, and finish_replace adds the tail, so it has to come
 * after the scan.
 */
#include "engine/bulk_search/bulk_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <span>

#include "engine/bulk/bulk_chunk.h"
#include "engine/bulk_search/bulk_regex.h"
#include "engine/bulk_search/folded_literal.h"
#include "engine/bulk_search/match_chain.h"
#include "src/util/replacement_template.h"

namespace scrivlet::engine {

namespace {

// Told about each match in text order; false stops the search.
using MatchConsumer = std::function<tl::expected<bool, BulkError>(
    std::uint64_t start, std::uint64_t end, std::span<const std::uint64_t> slots)>;

// f[j] is the length of the longest proper prefix of the pattern that also ends at j, which is how
// much of a partial match survives a mismatch. For "aabaaa" the table is 0, 1, 0, 1, 2, 2.
std::vector<std::size_t> failure_table(std::string_view pattern)
{
    std::vector<std::size_t> f(pattern.size(), 0);
    std::size_t k = 0;
    for (std::size_t j = 1; j < pattern.size(); ++j) {
        // At the last byte of "aabaaa" k is 2 and 'a' differs from 'b', so k falls back to f[1] =
        // 1; there 'a' fits and k becomes 2 again.
        while (k > 0 && pattern[j] != pattern[k])
            k = f[k - 1];
        if (pattern[j] == pattern[k])
            ++k;
        f[j] = k;
    }
    return f;
}

// An empty literal matches at every character boundary and at the end.
tl::expected<void, BulkError> for_each_empty_match(const BulkSnapshot& snapshot, const MatchConsumer& consume)
{
    BulkChunkCache scan;
    // The end itself is included but has no byte to read, so an empty text still gives one match,
    // at 0.
    for (std::uint64_t p = 0; p <= snapshot.length; ++p) {
        if (p < snapshot.length) {
            auto view = read_bulk_chunk(scan, snapshot, p);
            if (!view)
                return tl::unexpected(view.error());
            // UTF-8 continuation bytes have the form 10xxxxxx and start no character: a text of
            // one two-byte character matches at 0 and 2, not at 1.
            if ((view->bytes[view->index] & 0xC0) == 0x80)
                continue;
        }
        auto more = consume(p, p, {});
        if (!more)
            return tl::unexpected(more.error());
        if (!*more)
            return {};
    }
    return {};
}

std::uint8_t ascii_lower(std::uint8_t byte)
{
    // Setting bit 0x20 turns 'K' (0x4B) into 'k' (0x6B). Bytes outside A to Z, including those of
    // multi-byte characters, stay as they are.
    return byte >= 'A' && byte <= 'Z' ? byte | 0x20 : byte;
}

// Leftmost, non-overlapping byte-for-byte matches found with a
// failure-function scan; memchr skips ahead while nothing is pending.
// Folded, bytes compare with ASCII case folding (folded_literal.h).
tl::expected<void, BulkError> for_each_literal_match(
    const BulkSnapshot& snapshot, std::string_view literal, const MatchConsumer& consume, bool fold = false)
{
    if (literal.empty())
        return for_each_empty_match(snapshot, consume);
    // Declared at function level because the pattern view below may point into it for the whole
    // scan.
    std::string lowered;
    if (fold) {
        std::transform(literal.begin(), literal.end(), std::back_inserter(lowered),
            [](char c) { return char(ascii_lower(std::uint8_t(c))); });
    }
    const std::string_view pattern = fold ? std::string_view(lowered) : literal;
    const auto f = failure_table(pattern);
    const auto* p = reinterpret_cast<const std::uint8_t*>(pattern.data());
    const std::size_t n = pattern.size();
    BulkChunkCache scan{.release_behind = true};
    // How many pattern bytes the text just before the current position matches. It is kept from
    // chunk to chunk, which lets a match span a chunk edge, and it is below n whenever a byte is
    // compared.
    std::size_t q = 0;
    std::uint64_t pos = 0;
    while (pos < snapshot.length) {
        auto view = read_bulk_chunk(scan, snapshot, pos);
        if (!view)
            return tl::unexpected(view.error());
        // pos is 0 or a chunk start. In a text of 100,000 bytes with 65,536-byte chunks, the first
        // round ends at 65,536 and the second at 100,000.
        const std::uint64_t chunk_end = std::min((pos / bulk_chunk_size + 1) * bulk_chunk_size, snapshot.length);
        const std::uint8_t* bytes = view->bytes;
        std::uint64_t i = view->index;
        // Bounds the scan to this chunk's own bytes. The view may hold more after them, and
        // scanning those here would feed them to the matcher twice.
        const std::uint64_t last = view->index + (chunk_end - pos);
        while (i < last) {
            if (q == 0 && fold) {
                // The search for two bytes reads one past where it stops.
                const std::uint64_t stop = n > 1 && last == view->size ? last - 1 : last;
                // When stop is last - 1, a result of last - 1 is not taken as the end: that byte
                // goes through the ordinary comparison below, so a match starting on it is not
                // lost.
                i = std::uint64_t(find_folded_start(bytes + i, bytes + stop, pattern) - bytes);
                if (i == last)
                    break;
            } else if (q == 0) {
                // Only valid with q at 0: skipping bytes during a partial match would lose it.
                // When the byte is not found, q stays 0 for the next chunk.
                const void* found = std::memchr(bytes + i, p[0], last - i);
                if (!found)
                    break;
                i = std::uint64_t(static_cast<const std::uint8_t*>(found) - bytes);
            }
            const std::uint8_t b = fold ? ascii_lower(bytes[i]) : bytes[i];
            // For "aab" in "aaab", the third 'a' arrives with q = 2 and does not fit 'b'. q falls
            // back to f[1] = 1, 'a' fits there, and the final 'b' completes the match from 1 to 4.
            while (q > 0 && b != p[q])
                q = f[q - 1];
            if (b == p[q])
                ++q;
            ++i;
            if (q == n) {
                // Starting over from 0 rather than from f[n - 1] keeps matches from overlapping:
                // "aa" in "aaa" is found once, at 0.
                q = 0;
                // i already stands one past the matched byte. The start, end - n, may lie in an
                // earlier chunk, so it is worked out as a text offset and not as an index into
                // this view.
                const std::uint64_t end = view->base + i;
                auto more = consume(end - n, end, {});
                if (!more)
                    return tl::unexpected(more.error());
                if (!*more)
                    return {};
            }
        }
        pos = chunk_end;
    }
    return {};
}

// The matcher over the snapshot's copy; the slots of the last match stay
// readable for the replacement.
class CopyRegexFinder final : public MatchFinder {
public:
    CopyRegexFinder(const BulkSnapshot& snapshot, BulkRegex& regex) : snapshot_(snapshot), regex_(regex) {}

    tl::expected<std::optional<MatchSpan>, BulkError> find(std::uint64_t from, std::uint64_t) override
    {
        auto match = match_chunks(regex_, snapshot_, scan_, from);
        if (!match)
            return tl::unexpected(match.error());
        if (!*match)
            return std::nullopt;
        // Slots 0 and 1 are the start and end of the whole match. The view is replaced at the next
        // match, so a consumer has to use the slots during its call.
        slots_ = **match;
        return MatchSpan{slots_[0], slots_[1]};
    }

    std::span<const std::uint64_t> slots() const { return slots_; }

private:
    const BulkSnapshot& snapshot_;
    BulkRegex& regex_;
    BulkChunkCache scan_{.release_behind = true};
    std::span<const std::uint64_t> slots_;
};

// Leftmost-first matches; an empty match right where the previous match
// ended is skipped.
tl::expected<void, BulkError> for_each_regex_match(
    const BulkSnapshot& snapshot, BulkRegex& regex, const MatchConsumer& consume)
{
    CopyRegexFinder finder(snapshot, regex);
    ChainState state;
    for (;;) {
        // The position is carried in state from step to step; the loop itself only sorts out
        // failure, the end of the matches and matches that are not handed on.
        auto step = chain_step(finder, state, snapshot.length + 1, snapshot.length);
        if (!step)
            return tl::unexpected(step.error());
        if (!*step)
            return {};
        if (!(*step)->handed_on)
            continue;
        auto more = consume((*step)->match.start, (*step)->match.end, finder.slots());
        if (!more)
            return tl::unexpected(more.error());
        if (!*more)
            return {};
    }
}

// Fails as an invalid pattern when compiling does, and as an invalid limit when the matcher would
// be too large.
tl::expected<BulkRegex, BulkError> prepare_regex(std::string_view pattern)
{
    auto automaton = compile_bulk_regex(pattern);
    if (!automaton)
        return tl::unexpected(automaton.error());
    return build_capture_table(std::move(*automaton));
}

// What one match is replaced by, piece by piece: literal bytes, or a range
// of the text copied from the snapshot.
struct ReplacementItem {
    // A view only: the replacement or template it points into must outlive the writing. The
    // offsets below count only when is_range is set.
    std::string_view literal;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool is_range = false;
};

// The state replace-all carries from match to match.
struct EmitContext {
    const BulkSnapshot& snapshot;
    BulkWriter& writer;
    // Copying has its own cache because it trails the scan: the gap before a match may start many
    // chunks back.
    BulkChunkCache copy_cache{.release_behind = true};
    std::uint64_t count = 0;
    // Everything before this offset has been written, either copied or replaced.
    std::uint64_t previous_end = 0;
};

// Writes the text since the previous match, then the match's replacement.
tl::expected<void, BulkError> emit_replacement(
    EmitContext& context, std::uint64_t start, std::uint64_t end, std::span<const ReplacementItem> items)
{
    if (context.snapshot.cancelled())
        return tl::unexpected(BulkError::cancelled());
    ++context.count;
    // Replacing "X" by "--" in "aXbX" writes [0, 1) and "--", then [2, 3) and "--"; the tail is
    // empty and the result is "a--b--".
    auto gap = copy_range_limited(context.copy_cache, context.snapshot, context.previous_end, start, context.writer);
    if (!gap)
        return gap;
    for (const auto& item : items) {
        auto written = item.is_range
            ? copy_range_limited(context.copy_cache, context.snapshot, item.start, item.end, context.writer)
            : context.writer.write_limited(item.literal);
        if (!written)
            return written;
    }
    context.previous_end = end;
    return {};
}

// Numbers above the group count and unknown names refer to nothing.
std::optional<std::size_t> resolve_group(const GroupReference& reference, const regex::Automaton& automaton)
{
    std::optional<std::uint64_t> number = reference.number;
    if (!number) {
        const auto index = automaton.group_index(reference.name);
        if (!index)
            return std::nullopt;
        number = *index;
    }
    // 0, the whole match, and the group count itself are both accepted. With two groups, 0 to 2
    // resolve and 3 does not.
    if (*number > automaton.group_count())
        return std::nullopt;
    return std::size_t(*number);
}

// The items a template gives for one match; a group that took no part
// gives nothing.
void expand_template(
    const ReplacementTemplate& parts, std::span<const std::uint64_t> slots, std::vector<ReplacementItem>& items)
{
    // The vector is reused from match to match, which saves allocating it each time.
    items.clear();
    for (const auto& part : parts) {
        if (!part.group) {
            items.push_back({part.literal});
            continue;
        }
        // Each group owns two neighbouring slots: group 2 reads slots 4 and 5.
        const std::uint64_t start = slots[2 * *part.group];
        const std::uint64_t end = slots[2 * *part.group + 1];
        if (start != regex::PikeMatcher::no_position && end != regex::PikeMatcher::no_position)
            items.push_back({{}, start, end, true});
    }
}

// After the last match: the rest of the text.
tl::expected<std::uint64_t, BulkError> finish_replace(
    EmitContext& context, const tl::expected<void, BulkError>& scanned)
{
    // A failed scan is reported before the tail is written, and the count is then not returned.
    if (!scanned)
        return tl::unexpected(scanned.error());
    // Without a match previous_end is still 0, so this copies the whole text.
    auto tail = copy_range_limited(
        context.copy_cache, context.snapshot, context.previous_end, context.snapshot.length, context.writer);
    if (!tail)
        return tl::unexpected(tail.error());
    return context.count;
}

} // namespace

tl::expected<std::uint64_t, BulkError> replace_all(const BulkSnapshot& snapshot, PatternKind kind,
    std::string_view pattern, std::string_view replacement, BulkWriter& writer)
{
    EmitContext context{snapshot, writer, {}};
    tl::expected<void, BulkError> scanned;
    if (kind == PatternKind::Literal) {
        // Literal replacements are never parsed as templates: "$1" is written as those two
        // characters.
        const ReplacementItem verbatim{replacement};
        scanned = for_each_literal_match(snapshot, pattern, [&](std::uint64_t start, std::uint64_t end, auto) {
            // The map turns a successful write into true, which asks the scanner for the next
            // match.
            return emit_replacement(context, start, end, {&verbatim, 1}).map([] { return true; });
        });
    } else {
        // Compiled even if the byte scan below takes over, since resolving the template's group
        // references needs the automaton, and a bad pattern must fail either way.
        auto regex = prepare_regex(pattern);
        if (!regex)
            return tl::unexpected(regex.error());
        const regex::Automaton& automaton = *regex->automaton;
        const ReplacementTemplate parts = parse_replacement(replacement,
            [&](const GroupReference& reference) { return resolve_group(reference, automaton); },
            {.plus_sign_in_numbers = true});
        std::vector<ReplacementItem> items;
        // A word searched for in any case needs no machine: its matches are
        // those of a byte scan that folds ASCII case, and its only group
        // is the whole match.
        if (const auto literal = folded_ascii_literal(pattern)) {
            scanned = for_each_literal_match(
                snapshot, *literal,
                [&](std::uint64_t start, std::uint64_t end, auto) {
                    // Two slots are enough, as the template can only have resolved group 0. The
                    // items copy the offsets, so they do not depend on this array.
                    const std::array<std::uint64_t, 2> whole{start, end};
                    expand_template(parts, whole, items);
                    return emit_replacement(context, start, end, items).map([] { return true; });
                },
                true);
            return finish_replace(context, scanned);
        }
        // Without group references only where each match starts and ends
        // counts, which the matcher finds without running its machine.
        const bool groups_used =
            std::any_of(parts.begin(), parts.end(), [](const auto& part) { return part.group.has_value(); });
        // Has to be set before the scan starts. A reference to the whole match counts as a group
        // here too.
        regex->matcher->set_groups_wanted(groups_used);
        scanned = for_each_regex_match(
            snapshot, *regex, [&](std::uint64_t start, std::uint64_t end, std::span<const std::uint64_t> slots) {
                expand_template(parts, slots, items);
                return emit_replacement(context, start, end, items).map([] { return true; });
            });
    }
    return finish_replace(context, scanned);
}

tl::expected<BulkMatches, BulkError> find_bulk_matches(
    const BulkSnapshot& snapshot, PatternKind kind, std::string_view pattern)
{
    BulkMatches matches;
    auto collect = [&](std::uint64_t start, std::uint64_t end, auto) -> tl::expected<bool, BulkError> {
        if (snapshot.cancelled())
            return tl::unexpected(BulkError::cancelled());
        // Tested before storing, so exactly 1,024 matches leave truncated false; the 1,025th sets
        // it, is kept in next and ends the scan.
        if (matches.ranges.size() == bulk_match_cap) {
            matches.truncated = true;
            matches.next = MatchRange{start, end};
            return false;
        }
        matches.ranges.emplace_back(start, end);
        return true;
    };
    tl::expected<void, BulkError> scanned;
    if (kind == PatternKind::Literal) {
        scanned = for_each_literal_match(snapshot, pattern, collect);
    } else {
        auto regex = prepare_regex(pattern);
        if (!regex)
            return tl::unexpected(regex.error());
        scanned = for_each_regex_match(snapshot, *regex, collect);
    }
    if (!scanned)
        return tl::unexpected(scanned.error());
    return matches;
}

} // namespace scrivlet::engine
