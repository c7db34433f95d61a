#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "engine/bulk/bulk_types.h"
#include "engine/bulk/bulk_writer.h"
#include "engine/errors.h"
#include "engine/storage/engine_document.h"

namespace scrivlet::engine {

enum class PatternKind : std::uint8_t { Literal = 0, Regex = 1 };

constexpr std::size_t bulk_match_cap = 1024;

using MatchRange = std::pair<std::uint64_t, std::uint64_t>;

// The first matches of a search in text order and whether there were more.
struct BulkMatches {
    std::vector<MatchRange> ranges;
    bool truncated = false;
    // The first match not kept, when there were more: following an edit
    // needs to know where the text's further matches begin.
    std::optional<MatchRange> next;
};

// Writes the whole text with every match replaced: literal patterns by the
// replacement bytes, regular expressions by the expanded template. Matches
// may span line ends and chunk edges. The number of replacements.
tl::expected<std::uint64_t, BulkError> replace_all(const BulkSnapshot& snapshot, PatternKind kind,
    std::string_view pattern, std::string_view replacement, BulkWriter& writer);

// A pattern compiled once, for every search and edit follow of one query.
struct CompiledPattern;
using SearchPattern = std::shared_ptr<const CompiledPattern>;

// Compiles a regular expression (literals need nothing) with the limits of
// find_bulk_matches; the same failures.
tl::expected<SearchPattern, BulkError> compile_search_pattern(PatternKind kind, std::string_view pattern);

// How many regular expressions this process has compiled: lets tests see
// that a pattern is compiled once, not on every use.
std::uint64_t bulk_regex_compile_count();

// The first 1,024 matches of the pattern in the snapshot.
tl::expected<BulkMatches, BulkError> find_bulk_matches(
    const BulkSnapshot& snapshot, PatternKind kind, std::string_view pattern);

// The same search on a document snapshot with no private copy taken first:
// the text is read from the snapshot's files in slices searched in
// parallel. The results and the failures are those of capturing a bulk
// snapshot and searching it: an opened file that changed on disk fails with
// BackingFileChanged, text that is not UTF-8 with InvalidUtf8Source, and a
// bad pattern is reported only for a text that passed those checks.
struct SearchSlicing {
    std::uint64_t min_slice_bytes = 8 << 20; // below this a slice costs more than it saves
    unsigned max_slices = 0; // 0: one per processor
    std::uint64_t block_bytes = 1 << 20; // read at a time by each worker
    std::size_t match_cap = bulk_match_cap; // matches kept; the rest only marks the list truncated
    // The search follows keys typed into the text, which the next key
    // cancels: it leaves one processor free and its threads make way for
    // the window's, so the keys are not held up behind it.
    bool behind_typing = false;
};
tl::expected<BulkMatches, BulkError> search_document(const EngineDocument& document, std::stop_token cancel,
    PatternKind kind, std::string_view pattern, const SearchSlicing& slicing = {});
// The same with the pattern compiled beforehand; its failure is reported
// where compiling it in the search would have been.
tl::expected<BulkMatches, BulkError> search_document(const EngineDocument& document, std::stop_token cancel,
    const tl::expected<SearchPattern, BulkError>& pattern, const SearchSlicing& slicing = {});

// How many search threads this process has run behind typing, at a lowered
// priority: lets tests see which searches make way for the window.
std::uint64_t search_threads_behind_typing();

// An edit of the text: the bytes [start, old_end) before it are
// [start, new_end) after it.
struct TextChange {
    std::uint64_t start = 0;
    std::uint64_t old_end = 0;
    std::uint64_t new_end = 0;
};

// Text searched at most when following one edit; more goes to a whole search.
constexpr std::uint64_t follow_budget_bytes = 1 << 20;

// The matches of `pattern` in `document` after `change`, from `before`, the
// same search's result on the text before it, as search_document would give
// them: matches that end well before the change stay, those after it move
// with it, and only the text around the change is searched. Nothing when
// that cannot decide: a pattern that can match an empty text or one of any
// length (its matches may reach anywhere), or more than `budget` bytes to
// search; the caller then searches the whole text.
tl::expected<std::optional<BulkMatches>, BulkError> follow_change(const EngineDocument& document, PatternKind kind,
    std::string_view pattern, const BulkMatches& before, const TextChange& change,
    std::uint64_t budget = follow_budget_bytes);
tl::expected<std::optional<BulkMatches>, BulkError> follow_change(const EngineDocument& document,
    const CompiledPattern& pattern, const BulkMatches& before, const TextChange& change,
    std::uint64_t budget = follow_budget_bytes);

} // namespace scrivlet::engine
