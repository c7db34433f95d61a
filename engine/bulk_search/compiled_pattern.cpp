/*
 * Prepares a search pattern once for sharing between searches, and works out how far its matches
 * reach so that edits can be followed.
 */
#include "engine/bulk_search/compiled_pattern.h"

namespace scrivlet::engine {

namespace {

// What a character boundary assertion looks at on either side.
constexpr std::uint64_t character_bytes = 4;

} // namespace

tl::expected<SearchPattern, BulkError> compile_search_pattern(PatternKind kind, std::string_view pattern)
{
    auto compiled = std::make_shared<CompiledPattern>();
    compiled->kind = kind;
    if (kind == PatternKind::Literal) {
        compiled->literal = std::string(pattern);
        // An empty literal gets no reach, since it matches everywhere.
        if (!pattern.empty())
            compiled->reach = MatchReach{pattern.size(), 0, 0};
        return compiled;
    }
    auto automaton = compile_bulk_regex(pattern);
    if (!automaton)
        return tl::unexpected(automaton.error());
    const auto longest = (*automaton)->max_match_length();
    // Must run before the automaton is moved away below. A longest match of 5 bytes and a
    // look-behind of 2 give a reach of 5, 6 behind and 4 ahead.
    if (longest && (*automaton)->min_match_length() != 0)
        compiled->reach = MatchReach{*longest, (*automaton)->look_behind_reach() + character_bytes, character_bytes};
    auto regex = build_capture_table(std::move(*automaton));
    if (!regex)
        return tl::unexpected(regex.error());
    compiled->regex = std::move(*regex);
    return compiled;
}

} // namespace scrivlet::engine
