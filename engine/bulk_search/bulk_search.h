#pragma once

#include <cstdint>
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

// The first matches of a search in text order and whether there were more.
struct BulkMatches {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    bool truncated = false;
};

// Writes the whole text with every match replaced: literal patterns by the
// replacement bytes, regular expressions by the expanded template. Matches
// may span line ends and chunk edges. The number of replacements.
tl::expected<std::uint64_t, BulkError> replace_all(const BulkSnapshot& snapshot, PatternKind kind,
    std::string_view pattern, std::string_view replacement, BulkWriter& writer);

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
};
tl::expected<BulkMatches, BulkError> search_document(const EngineDocument& document, std::stop_token cancel,
    PatternKind kind, std::string_view pattern, const SearchSlicing& slicing = {});

} // namespace scrivlet::engine
