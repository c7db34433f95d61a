#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include "engine/bulk/bulk_chunk.h"
#include "engine/bulk/bulk_types.h"
#include "engine/errors.h"
#include "libs/regex/automaton.h"
#include "libs/regex/pike_matcher.h"

namespace scrivlet::engine {

constexpr std::size_t bulk_regex_size_limit = 4'194'304; // bytes of automaton
constexpr std::uint64_t bulk_capture_table_limit = 1'048'576; // states times slots

// A compiled search pattern with the matcher state that runs it.
struct BulkRegex {
    std::unique_ptr<regex::Automaton> automaton;
    std::optional<regex::PikeMatcher> matcher;
};

// Compiles with the default syntax and the 4 MiB size limit; failures carry
// the compiler's own message.
tl::expected<std::unique_ptr<regex::Automaton>, BulkError> compile_bulk_regex(std::string_view pattern);

// Sizes the matcher, refusing automata whose states times slots exceed the
// capture-table limit before anything is allocated.
tl::expected<BulkRegex, BulkError> build_capture_table(std::unique_ptr<regex::Automaton> automaton);

// The slots of the leftmost-first match starting at or after `from`, or
// nothing when there is none.
tl::expected<std::optional<std::span<const std::uint64_t>>, BulkError> match_chunks(
    BulkRegex& regex, const BulkSnapshot& snapshot, BulkChunkCache& cache, std::uint64_t from);

} // namespace scrivlet::engine
