#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::find {

inline constexpr std::size_t find_match_limit = 20000;
inline constexpr std::size_t select_all_limit = 5000;
// Why a pattern cannot be used; the user reads one message for both.
enum class PatternError : std::uint8_t {
    Invalid, // it does not compile
    GaveUp, // the engine stopped: match limits, invalid UTF-8, no memory
};

struct FindOptions {
    bool match_case = false;
    bool whole_word = false;
    bool use_regex = false;

    bool operator==(const FindOptions&) const = default;
};

// A half-open byte range into the searched UTF-8 text.
struct MatchRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    bool operator==(const MatchRange&) const = default;
};

struct FindResult {
    std::vector<MatchRange> matches;
    bool truncated = false;
};

struct CompiledPattern;

// A compiled query. User patterns run with match limits, so a pattern that
// backtracks without end fails instead of hanging the editor.
class FindPattern {
public:
    static tl::expected<FindPattern, PatternError> build(std::string_view query, const FindOptions& options);

    // Successive non-overlapping matches, leftmost first; an empty match that
    // ends where the previous match ended is skipped. `visit` returns false
    // to stop. Fails when the engine gives up (match limit, invalid UTF-8).
    tl::expected<void, PatternError> for_each_match(
        std::string_view text, const std::function<bool(const MatchRange&)>& visit) const;

    // Replaces every match. With `expand`, "$1", "$name", "${name}" and "$$"
    // in the replacement refer to the match's groups.
    tl::expected<std::string, PatternError> replace_all(
        std::string_view text, std::string_view replacement, bool expand) const;

private:
    explicit FindPattern(std::shared_ptr<const CompiledPattern> compiled) : compiled_(std::move(compiled)) {}

    std::shared_ptr<const CompiledPattern> compiled_;
};

// The first `limit` matches; `truncated` once the list is full.
tl::expected<FindResult, PatternError> find_all(
    const FindPattern& pattern, std::string_view text, std::size_t limit = find_match_limit);

// The query with every pattern metacharacter escaped.
std::string escape_pattern(std::string_view query);

} // namespace scrivlet::find
