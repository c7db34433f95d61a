/*
 * Compiles a search query with PCRE2 and runs it over UTF-8 text to list or replace matches. build
 * turns query and options into one compiled pattern, held by a shared pointer so that copies of a
 * FindPattern use the same code. for_each_match and replace_all each create their own MatchData
 * and hand it to walk_matches, the one loop that calls the engine. That loop reports ranges
 * through a callback, and while the callback runs the groups of the current match stay in the
 * MatchData, where append_expanded reads them.
 */
#include "src/text/find/find_pattern.h"

#include "src/util/replacement_template.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <optional>

namespace scrivlet::find {
namespace {

// Bounds on one match attempt: generous for real patterns, finite for
// catastrophic backtracking.
constexpr std::uint32_t match_limit = 10'000'000;
constexpr std::uint32_t depth_limit = 100'000;
// JIT code keeps its backtracking data on this stack, which grows from 32 KiB up to 4 MiB; running
// out ends the attempt with an error that walk_matches reports as GaveUp.
constexpr std::size_t jit_stack_start = 32 * 1024;
constexpr std::size_t jit_stack_max = 4 * 1024 * 1024;

// Owns the PCRE2 objects that one walk needs, sized for one pattern. The destructor frees them, so
// copying is disabled to keep them from being freed twice.
struct MatchData {
    explicit MatchData(const pcre2_code* code)
        : data(pcre2_match_data_create_from_pattern(code, nullptr)),
          context(pcre2_match_context_create(nullptr)),
          jit_stack(pcre2_jit_stack_create(jit_stack_start, jit_stack_max, nullptr))
    {
        pcre2_set_match_limit(context, match_limit);
        pcre2_set_depth_limit(context, depth_limit);
        if (jit_stack)
            pcre2_jit_stack_assign(context, nullptr, jit_stack);
    }
    ~MatchData()
    {
        pcre2_jit_stack_free(jit_stack);
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
    }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;

    pcre2_match_data* data;
    pcre2_match_context* context;
    pcre2_jit_stack* jit_stack;
};

// Moves past the character at `position` by skipping continuation bytes, those of the form
// 10xxxxxx. In "é1", the bytes C3 A9 31, position 0 gives 2.
std::size_t next_char_boundary(std::string_view text, std::size_t position)
{
    ++position;
    while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80)
        ++position;
    return position;
}

// Turns a reference into a group index that is valid for this pattern's match data, or nothing if
// the pattern has no such group. Number 0 passes and means the whole match; in a pattern with two
// groups, 3 is refused.
std::optional<std::size_t> group_of(const pcre2_code* code, const GroupReference& reference)
{
    if (reference.number) {
        std::uint32_t count = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
        return *reference.number <= count ? std::optional<std::size_t>(*reference.number) : std::nullopt;
    }
    const std::string name(reference.name);
    const int number = pcre2_substring_number_from_name(code, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
    return number < 0 ? std::nullopt : std::optional<std::size_t>(number);
}

// A group that took no part in the match gives nothing.
void append_expanded(const ReplacementTemplate& parts, pcre2_match_data* match, std::string_view text, std::string& out)
{
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
    for (const auto& part : parts) {
        if (!part.group) {
            out.append(part.literal);
            continue;
        }
        // The vector holds a start and an end offset for each group, so group 2 is read from
        // entries 4 and 5.
        const PCRE2_SIZE start = ovector[2 * *part.group];
        const PCRE2_SIZE end = ovector[2 * *part.group + 1];
        if (start != PCRE2_UNSET && end >= start)
            out.append(text.substr(start, end - start));
    }
}

} // namespace

struct CompiledPattern {
    explicit CompiledPattern(pcre2_code* compiled) : code(compiled) {}
    ~CompiledPattern() { pcre2_code_free(code); }
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    pcre2_code* code;
};

std::string escape_pattern(std::string_view query)
{
    std::string escaped;
    escaped.reserve(query.size() * 2);
    for (const char c : query) {
        const auto byte = static_cast<unsigned char>(c);
        // A backslash before any ASCII non-alphanumeric character stands for
        // that character, so escaping all punctuation is always safe.
        const bool punctuation = byte < 0x80 && byte > ' ' && !std::isalnum(byte);
        if (punctuation)
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

tl::expected<FindPattern, PatternError> FindPattern::build(std::string_view query, const FindOptions& options)
{
    std::string pattern = options.use_regex ? std::string(query) : escape_pattern(query);
    // The group keeps both boundaries around the whole query: without it, `cat|dog` would become
    // `\bcat|dog\b`, with one boundary on each alternative. It does not capture, so the user's
    // group numbers stay the same.
    if (options.whole_word)
        pattern = "\\b(?:" + pattern + ")\\b";

    // Unicode classes and boundaries; '$' only at the very end, as '^' only
    // at the very start, unless the pattern turns on multi-line mode. In
    // that mode '^' also matches after a final line feed: the editor shows
    // an empty last line there.
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX;
    if (!options.match_case)
        flags |= PCRE2_CASELESS;
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    // Only a line feed counts as a line break, whatever default PCRE2 was built with, so `.` also
    // matches a carriage return.
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, context);
    pcre2_compile_context_free(context);
    if (!code)
        return tl::unexpected(PatternError::Invalid);
    // Without the JIT the interpreter serves, under the same limits.
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return FindPattern(std::make_shared<const CompiledPattern>(code));
}

namespace {

// Walks the matches with `match` holding the groups of the one being visited.
tl::expected<void, PatternError> walk_matches(const pcre2_code* code, MatchData& match, std::string_view text,
    const std::function<bool(const MatchRange&)>& visit)
{
    if (!match.data || !match.context)
        return tl::unexpected(PatternError::GaveUp);
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    std::size_t position = 0;
    std::optional<std::size_t> last_end;
    // The first attempt checks the whole text for valid UTF-8; later ones
    // start at character boundaries of the checked text.
    std::uint32_t options = 0;
    // Equality is allowed so that an empty match at the very end, or in an empty text, is still
    // found.
    while (position <= text.size()) {
        const int result = pcre2_match(code, subject, text.size(), position, options, match.data, match.context);
        options = PCRE2_NO_UTF_CHECK;
        if (result == PCRE2_ERROR_NOMATCH)
            return {};
        if (result < 0)
            return tl::unexpected(PatternError::GaveUp);
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
        const MatchRange range{ovector[0], ovector[1]};
        // An empty match leaves `position` where it was, so the next attempt can find it again;
        // skipping it and stepping one character on keeps the loop from standing still. `x*` on
        // "ab" visits 0-0, meets it again, steps to 1, and in this way yields empty matches at 0,
        // 1 and 2.
        if (range.start == range.end && last_end == range.end) {
            if (position >= text.size())
                return {};
            position = next_char_boundary(text, position);
            continue;
        }
        if (!visit(range))
            return {};
        last_end = range.end;
        position = range.end;
    }
    return {};
}

} // namespace

tl::expected<void, PatternError> FindPattern::for_each_match(
    std::string_view text, const std::function<bool(const MatchRange&)>& visit) const
{
    MatchData match(compiled_->code);
    return walk_matches(compiled_->code, match, text, visit);
}

tl::expected<std::string, PatternError> FindPattern::replace_all(
    std::string_view text, std::string_view replacement, bool expand) const
{
    MatchData match(compiled_->code);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;

    std::optional<ReplacementTemplate> parts;
    if (expand)
        parts = parse_replacement(
            replacement, [&](const GroupReference& reference) { return group_of(compiled_->code, reference); });

    const auto walked = walk_matches(compiled_->code, match, text, [&](const MatchRange& range) {
        // `copied` marks how much of the text has been dealt with. Replacing `b` by `X` in "abc"
        // appends "a" and "X" here, and "c" after the walk.
        out.append(text.substr(copied, range.start - copied));
        copied = range.end;
        if (parts)
            append_expanded(*parts, match.data, text, out);
        else
            out.append(replacement);
        return true;
    });
    if (!walked)
        return tl::unexpected(walked.error());
    out.append(text.substr(copied));
    return out;
}

tl::expected<FindResult, PatternError> find_all(const FindPattern& pattern, std::string_view text, std::size_t limit)
{
    FindResult result;
    const auto walked = pattern.for_each_match(text, [&](const MatchRange& range) {
        result.matches.push_back(range);
        // The limit is checked after storing, so with a limit of 3 a text of exactly three matches
        // also sets `truncated`.
        if (result.matches.size() < limit)
            return true;
        result.truncated = true;
        return false;
    });
    if (!walked)
        return tl::unexpected(walked.error());
    return result;
}

} // namespace scrivlet::find
