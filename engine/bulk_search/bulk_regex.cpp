/*
 * Runs compiled regular expressions over a snapshot by lending the matcher one chunk of text at a
 * time. A pattern goes through compile_bulk_regex and then build_capture_table, and the resulting
 * BulkRegex can be passed to match_chunks again and again. The subject's callbacks can only answer
 * yes or no, so a failed read or a cancellation is parked in the subject and picked up by
 * match_chunks once the search has stopped.
 */
#include "engine/bulk_search/bulk_regex.h"

#include <atomic>

#include "engine/bulk_search/bulk_search.h"
#include "libs/regex/compiler.h"
#include "libs/regex/subject.h"

namespace scrivlet::engine {

namespace {

// The snapshot copy as the matcher sees it: one 64 KiB chunk at a time.
class ChunkSubject final : public regex::Subject {
public:
    ChunkSubject(const BulkSnapshot& snapshot, BulkChunkCache& cache) : snapshot_(snapshot), cache_(cache) {}

    std::uint64_t length() const override { return snapshot_.length; }

    bool window_at(std::uint64_t p, regex::Window& window) override
    {
        auto view = read_bulk_chunk(cache_, snapshot_, p);
        if (!view) {
            error = view.error();
            return false;
        }
        // With 65,536-byte chunks, p = 70,000 gives the chunk from 65,536 to 131,072; that end is
        // not cut down to the text's length.
        const std::uint64_t chunk_start = p / bulk_chunk_size * bulk_chunk_size;
        window = {view->bytes, view->base, view->size, chunk_start, chunk_start + bulk_chunk_size};
        return true;
    }

    bool keep_going() override
    {
        if (!snapshot_.cancelled())
            return true;
        error = BulkError::cancelled();
        return false;
    }

    std::optional<BulkError> error;

private:
    const BulkSnapshot& snapshot_;
    BulkChunkCache& cache_;
};

std::atomic<std::uint64_t> regex_compiles{0};

} // namespace

std::uint64_t bulk_regex_compile_count()
{
    return regex_compiles.load(std::memory_order_relaxed);
}

tl::expected<std::unique_ptr<regex::Automaton>, BulkError> compile_bulk_regex(std::string_view pattern)
{
    // Counted before compiling, so patterns that fail count too.
    regex_compiles.fetch_add(1, std::memory_order_relaxed);
    auto automaton = regex::compile(pattern, bulk_regex_size_limit);
    if (!automaton)
        return tl::unexpected(BulkError::invalid_pattern(automaton.error()));
    return std::make_unique<regex::Automaton>(std::move(*automaton));
}

tl::expected<BulkRegex, BulkError> build_capture_table(std::unique_ptr<regex::Automaton> automaton)
{
    auto matcher = regex::PikeMatcher::create(*automaton, bulk_capture_table_limit);
    if (!matcher)
        return tl::unexpected(BulkError::invalid_limit("regex state/capture table"));
    // Moving the pointer leaves the automaton at the address the matcher was created from.
    return BulkRegex{std::move(automaton), std::move(matcher)};
}

tl::expected<std::optional<std::span<const std::uint64_t>>, BulkError> match_chunks(
    BulkRegex& regex, const BulkSnapshot& snapshot, BulkChunkCache& cache, std::uint64_t from)
{
    ChunkSubject subject(snapshot, cache);
    switch (regex.matcher->find(subject, from)) {
    case regex::SearchResult::Match: return regex.matcher->slots();
    case regex::SearchResult::NoMatch: return std::nullopt;
    case regex::SearchResult::Stopped: break;
    }
    // A stop that left no error behind is reported as a cancellation.
    return tl::unexpected(subject.error.value_or(BulkError::cancelled()));
}

} // namespace scrivlet::engine
