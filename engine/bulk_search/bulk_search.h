#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "engine/bulk/bulk_types.h"
#include "engine/bulk/bulk_writer.h"
#include "engine/errors.h"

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
                                                   std::string_view pattern, std::string_view replacement,
                                                   BulkWriter& writer);

// The first 1,024 matches of the pattern in the snapshot.
tl::expected<BulkMatches, BulkError> find_bulk_matches(const BulkSnapshot& snapshot, PatternKind kind,
                                                       std::string_view pattern);

} // namespace scrivlet::engine
