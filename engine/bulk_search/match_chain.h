#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "engine/bulk_search/document_reader.h"
#include "engine/errors.h"
#include "libs/regex/pike_matcher.h"

namespace scrivlet::engine {

struct MatchSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    bool operator==(const MatchSpan&) const = default;
};

// Finds the leftmost match that starts in [from, start_limit); it may end
// beyond start_limit.
class MatchFinder {
public:
    virtual ~MatchFinder() = default;
    virtual tl::expected<std::optional<MatchSpan>, BulkError> find(std::uint64_t from, std::uint64_t start_limit) = 0;
};

// Regular expressions, run by the Pike machine over a document reader.
class RegexFinder final : public MatchFinder {
public:
    // Only the whole match's span is read, never the groups.
    RegexFinder(regex::PikeMatcher matcher, DocumentReader& reader) : matcher_(std::move(matcher)), reader_(reader)
    {
        matcher_.set_groups_wanted(false);
    }
    tl::expected<std::optional<MatchSpan>, BulkError> find(std::uint64_t from, std::uint64_t start_limit) override;

private:
    regex::PikeMatcher matcher_;
    DocumentReader& reader_;
};

// Literal bytes, by a substring search per block; the reader must keep
// pattern length - 1 bytes past each block. An empty literal matches at
// every character boundary and at the end.
class LiteralFinder final : public MatchFinder {
public:
    LiteralFinder(std::string pattern, DocumentReader& reader) : pattern_(std::move(pattern)), reader_(reader) {}
    tl::expected<std::optional<MatchSpan>, BulkError> find(std::uint64_t from, std::uint64_t start_limit) override;

private:
    tl::expected<std::optional<MatchSpan>, BulkError> find_boundary(std::uint64_t from, std::uint64_t start_limit);
    BulkError stopped() const;

    std::string pattern_;
    DocumentReader& reader_;
};

// Where the match loop stands: the position to search from (past the text's
// end once it is done) and the end of the last match handed on.
struct ChainState {
    std::uint64_t pos = 0;
    std::optional<std::uint64_t> previous_end;
};

struct ChainStep {
    MatchSpan match;
    bool handed_on = false; // false: an empty match right after the previous one
};

// One turn of the match loop over matches starting before `limit`: finds
// the next match and advances the state past it. Nothing when no match
// starts in [state.pos, limit); the state is then unchanged.
tl::expected<std::optional<ChainStep>, BulkError> chain_step(
    MatchFinder& finder, ChainState& state, std::uint64_t limit, std::uint64_t length);

} // namespace scrivlet::engine
