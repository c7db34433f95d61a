// The bulk search over a document snapshot without a private copy. The text
// is cut into slices at character boundaries; each worker validates its
// slice as UTF-8 and runs the match loop from the slice's start over the
// matches that start inside it. Joining the lists gives exactly the list of
// one pass from the start: the match found from a position depends only on
// where the earliest match at or after it starts, so a slice's list is right
// as soon as the pass arrives at or before the slice's start; when a match
// of the previous slice reaches into it, the pass is followed afresh from
// that match's end until it meets a match of the slice's own list. Covered
// by tests/engine_bulk/document_search_test.cpp.

#include "engine/bulk_search/bulk_search.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <thread>

#include "engine/bulk_search/compiled_pattern.h"
#include "engine/bulk_search/document_reader.h"
#include "engine/bulk_search/match_chain.h"
#include "engine/tree/tree_read.h"
#include "src/platform/thread_priority.h"
#include "src/platform/worker_count.h"

namespace scrivlet::engine {

namespace {

// Nice levels a search behind typing gives up: a key's wake-up and repaint
// then come before its slices on a machine with every processor busy. Ten
// levels made the count after the last key take three times as long there
// and the keys no quicker than four.
constexpr int behind_typing_nice_steps = 4;

std::atomic<std::uint64_t> threads_behind_typing{0};

// One more than the result needs, and one more again for the empty match a
// slice may find at its start that the pass then skips.
std::size_t slice_cap(std::size_t match_cap)
{
    return match_cap >= SIZE_MAX - 2 ? SIZE_MAX : match_cap + 2;
}

struct Slice {
    std::uint64_t begin = 0;
    std::uint64_t end = 0; // of the bytes this slice validates
    std::uint64_t limit = 0; // matches starting before it belong here
};

enum class SliceStatus { Complete, Capped, Abandoned };

struct SliceResult {
    std::vector<MatchSpan> matches;
    ChainState exit;
    SliceStatus status = SliceStatus::Abandoned;
    std::optional<BulkError> failure;
};

// Each worker makes its own finder from the one compiled pattern.
std::unique_ptr<MatchFinder> make_finder(const CompiledPattern& pattern, DocumentReader& reader)
{
    if (pattern.kind == PatternKind::Literal)
        return std::make_unique<LiteralFinder>(pattern.literal, reader);
    return std::make_unique<RegexFinder>(*pattern.regex->matcher, reader);
}

// The first character boundary at or after x (at most three bytes on).
tl::expected<std::uint64_t, BulkError> boundary_from(const EngineDocument& document, std::uint64_t x)
{
    char bytes[4];
    const std::uint64_t end = std::min(x + 4, document.length());
    if (auto read = read_range_into(document.root(), x, end, document.sources(), {bytes, std::size_t(end - x)}); !read)
        return tl::unexpected(read.error());
    std::uint64_t at = x;
    while (at < end && at - x < 3 && (static_cast<unsigned char>(bytes[at - x]) & 0xC0) == 0x80)
        ++at;
    return at;
}

tl::expected<std::vector<Slice>, BulkError> plan_slices(const EngineDocument& document, const SearchSlicing& slicing)
{
    const std::uint64_t length = document.length();
    const unsigned kept_free = slicing.behind_typing ? 1 : 0;
    const std::uint64_t threads =
        slicing.max_slices != 0 ? slicing.max_slices : platform::worker_count({.most = 16, .kept_free = kept_free});
    const std::uint64_t count =
        std::clamp<std::uint64_t>(length / std::max<std::uint64_t>(slicing.min_slice_bytes, 1), 1, threads);
    std::vector<std::uint64_t> cuts{0};
    for (std::uint64_t k = 1; k < count; ++k) {
        auto cut = boundary_from(document, length / count * k);
        if (!cut)
            return tl::unexpected(cut.error());
        if (*cut > cuts.back() && *cut < length)
            cuts.push_back(*cut);
    }
    cuts.push_back(length);
    std::vector<Slice> slices;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
        slices.push_back({cuts[i], cuts[i + 1], cuts[i + 1]});
    if (slices.empty())
        slices.push_back({0, 0, 0});
    slices.back().limit = length + 1; // the end of the text is a position too
    return slices;
}

// What the workers share.
struct SearchShared {
    const EngineDocument& document;
    const std::stop_token& cancel;
    const CompiledPattern* pattern; // null when the pattern failed to compile
    std::uint64_t block_bytes;
    std::size_t slice_cap;
    bool behind_typing;
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> first_full{SIZE_MAX};
};

void note_full(std::atomic<std::size_t>& first_full, std::size_t index)
{
    std::size_t seen = first_full.load();
    while (index < seen && !first_full.compare_exchange_weak(seen, index)) {}
}

// The reader's descriptors are taken, under the files' locks, before the
// priority goes down: a thread kept off the processor while it held one of
// those locks held up the window's own reads of the file.
void make_way(DocumentReader& reader)
{
    reader.hold_descriptors();
    if (platform::lower_this_thread_priority(behind_typing_nice_steps))
        ++threads_behind_typing;
}

void search_slice(SearchShared& shared, const Slice& slice, std::size_t index, SliceResult& result)
{
    const std::uint64_t length = shared.document.length();
    const std::uint64_t overlap = shared.pattern ? shared.pattern->overlap() : 0;
    DocumentReader reader(
        shared.document, shared.cancel, shared.block_bytes, {&shared.failed, &shared.first_full, index}, overlap);
    if (shared.behind_typing)
        make_way(reader);
    reader.validate(slice.begin, slice.end);
    if (shared.pattern) {
        auto finder = make_finder(*shared.pattern, reader);
        ChainState state{slice.begin, std::nullopt};
        for (;;) {
            auto step = chain_step(*finder, state, slice.limit, length);
            if (!step)
                break;
            if (!*step) {
                result.status = SliceStatus::Complete;
                break;
            }
            if ((*step)->handed_on)
                result.matches.push_back((*step)->match);
            if (result.matches.size() == shared.slice_cap) {
                result.status = SliceStatus::Capped;
                note_full(shared.first_full, index);
                break;
            }
            if (!reader.keep_going())
                break;
        }
        result.exit = state;
    }
    if (auto validated = reader.finish_validation(); !validated && reader.failure()) {
        result.failure = validated.error();
        shared.failed = true;
    }
}

void search_slices(SearchShared& shared, const std::vector<Slice>& slices, std::vector<SliceResult>& results)
{
    std::vector<std::jthread> workers;
    for (std::size_t k = 1; k < slices.size(); ++k)
        workers.emplace_back([&, k] { search_slice(shared, slices[k], k, results[k]); });
    search_slice(shared, slices[0], 0, results[0]);
}

// Every slice on a thread of its own: a lowered priority cannot be raised
// again, so the caller's thread, which goes on to other work, keeps its own.
void search_slices_behind_typing(
    SearchShared& shared, const std::vector<Slice>& slices, std::vector<SliceResult>& results)
{
    std::vector<std::jthread> workers;
    for (std::size_t k = 0; k < slices.size(); ++k)
        workers.emplace_back([&, k] { search_slice(shared, slices[k], k, results[k]); });
}

using Range = std::pair<std::uint64_t, std::uint64_t>;

Range as_range(const MatchSpan& match)
{
    return {match.start, match.end};
}

// Joins the slices' lists into the list one pass from the start gives, the
// first `cap` matches at most, as the result's ranges. `finder` follows the pass where a list
// cannot be used.
class SliceJoin {
public:
    SliceJoin(MatchFinder& finder, std::uint64_t length, std::size_t cap) : finder_(finder), length_(length), cap_(cap)
    {
    }

    tl::expected<std::vector<Range>, BulkError> join(
        const std::vector<Slice>& slices, const std::vector<SliceResult>& results)
    {
        // Millions of matches are common; growing the list step by step
        // cost more than finding them.
        std::size_t expected = 0;
        for (const auto& result : results)
            expected += result.matches.size();
        out_.reserve(std::min(expected, cap_));
        for (std::size_t k = 0; k < slices.size() && !full(); ++k) {
            if (state_.pos >= slices[k].limit)
                continue;
            if (auto joined = join_slice(slices[k], results[k]); !joined)
                return tl::unexpected(joined.error());
        }
        return std::move(out_);
    }

private:
    bool full() const { return out_.size() >= cap_ - 1; }

    tl::expected<void, BulkError> join_slice(const Slice& slice, const SliceResult& result)
    {
        const bool usable = result.status != SliceStatus::Abandoned;
        if (usable && state_.pos <= slice.begin) {
            const auto& m = result.matches;
            const bool skip_first = !m.empty() && m[0].start == slice.begin && m[0].end == slice.begin
                && state_.previous_end == slice.begin;
            adopt(result, skip_first ? 1 : 0);
        } else {
            auto met = follow(slice, usable ? &result : nullptr);
            if (!met)
                return tl::unexpected(met.error());
            if (!*met)
                return {};
            adopt(result, **met);
        }
        if (result.status == SliceStatus::Capped && !full())
            return follow(slice, nullptr).map([](auto) {});
        return {};
    }

    void adopt(const SliceResult& result, std::size_t from)
    {
        const std::size_t room = full() ? 0 : cap_ - 1 - out_.size();
        const std::size_t count = from < result.matches.size() ? std::min(room, result.matches.size() - from) : 0;
        std::transform(result.matches.begin() + std::ptrdiff_t(from),
            result.matches.begin() + std::ptrdiff_t(from + count), std::back_inserter(out_), as_range);
        if (!result.matches.empty())
            state_ = result.exit;
    }

    // Runs the pass through the slice; stops early, with the index after
    // it, at a match that is also in the slice's list: from there on the
    // two agree.
    tl::expected<std::optional<std::size_t>, BulkError> follow(const Slice& slice, const SliceResult* own)
    {
        while (!full()) {
            auto step = chain_step(finder_, state_, slice.limit, length_);
            if (!step)
                return tl::unexpected(step.error());
            if (!*step)
                return std::nullopt;
            if (own) {
                const auto& m = own->matches;
                auto at = std::lower_bound(m.begin(), m.end(), (*step)->match.start,
                    [](const MatchSpan& s, std::uint64_t start) { return s.start < start; });
                if (at != m.end() && at->start == (*step)->match.start) {
                    if ((*step)->handed_on)
                        out_.push_back(as_range((*step)->match));
                    return std::size_t(at - m.begin()) + 1;
                }
            }
            if ((*step)->handed_on)
                out_.push_back(as_range((*step)->match));
        }
        return std::nullopt;
    }

    MatchFinder& finder_;
    std::uint64_t length_;
    std::size_t cap_;
    ChainState state_;
    std::vector<Range> out_;
};

std::optional<BulkError> first_failure(const std::vector<SliceResult>& results)
{
    for (const auto& result : results)
        if (result.failure)
            return result.failure;
    return std::nullopt;
}

} // namespace

std::uint64_t search_threads_behind_typing()
{
    return threads_behind_typing.load();
}

tl::expected<BulkMatches, BulkError> search_document(const EngineDocument& document, std::stop_token cancel,
    PatternKind kind, std::string_view pattern, const SearchSlicing& slicing)
{
    return search_document(document, std::move(cancel), compile_search_pattern(kind, pattern), slicing);
}

tl::expected<BulkMatches, BulkError> search_document(const EngineDocument& document, std::stop_token cancel,
    const tl::expected<SearchPattern, BulkError>& prepared, const SearchSlicing& slicing)
{
    if (cancel.stop_requested())
        return tl::unexpected(BulkError::cancelled());
    if (document.length() > bulk_scratch_limit)
        return tl::unexpected(BulkError::scratch_limit());
    if (auto unchanged = check_backing_unchanged(document.sources()); !unchanged)
        return tl::unexpected(unchanged.error());
    auto slices = plan_slices(document, slicing);
    if (!slices)
        return tl::unexpected(slices.error());

    // A bad pattern is reported only once the text passed its checks.
    SearchShared shared{document, cancel, prepared ? prepared->get() : nullptr, slicing.block_bytes,
        slice_cap(slicing.match_cap), slicing.behind_typing};
    std::vector<SliceResult> results(slices->size());
    if (slicing.behind_typing)
        search_slices_behind_typing(shared, *slices, results);
    else
        search_slices(shared, *slices, results);
    if (cancel.stop_requested())
        return tl::unexpected(BulkError::cancelled());
    if (auto failure = first_failure(results))
        return tl::unexpected(*failure);
    if (auto unchanged = check_backing_unchanged(document.sources()); !unchanged)
        return tl::unexpected(unchanged.error());
    if (!prepared)
        return tl::unexpected(prepared.error());

    DocumentReader reader(document, cancel, slicing.block_bytes, {}, (*prepared)->overlap());
    auto finder = make_finder(**prepared, reader);
    auto joined = SliceJoin(*finder, document.length(), slice_cap(slicing.match_cap)).join(*slices, results);
    if (!joined)
        return tl::unexpected(joined.error());
    if (cancel.stop_requested())
        return tl::unexpected(BulkError::cancelled());
    BulkMatches matches;
    matches.truncated = joined->size() > slicing.match_cap;
    matches.ranges = std::move(*joined);
    if (matches.truncated) {
        matches.next = matches.ranges[slicing.match_cap];
        matches.ranges.resize(slicing.match_cap);
    }
    return matches;
}

} // namespace scrivlet::engine
