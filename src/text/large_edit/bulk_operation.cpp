/*
 * Turns one bulk operation into an engine call and folds its result or failure into a BulkOutcome.
 * A search and a replace first pass their query through bulk_query_pattern, which settles whether
 * the engine sees a literal or a regular expression. A search then reads the snapshot directly,
 * with a cached pattern if a PatternCache was given, while the other operations go through
 * on_copy, which captures the snapshot and runs the job.
 */
#include "src/text/large_edit/bulk_operation.h"

#include "engine/bulk/bulk_job.h"
#include "engine/errors.h"

namespace scrivlet::large_editor {

namespace {

constexpr std::string_view meta_characters = "#$&()*+-.?[\\]^{|}~";

// In a replacement template "$$" stands for one dollar sign, so "$5" becomes "$$5" and is written
// out as "$5" instead of being read as a group.
std::string doubled_dollars(std::string_view text)
{
    std::string result;
    for (const char c : text) {
        result.push_back(c);
        if (c == '$')
            result.push_back('$');
    }
    return result;
}

} // namespace

// A literal that ignores case has to run as a regular expression, since the case flag exists only
// there: the query a.b becomes (?i)a\.b, where the dot matches only a dot.
std::pair<engine::PatternKind, std::string> bulk_query_pattern(std::string_view query, bool case_sensitive, bool regex)
{
    if (regex)
        return {engine::PatternKind::Regex, case_sensitive ? std::string(query) : "(?i)" + std::string(query)};
    if (case_sensitive)
        return {engine::PatternKind::Literal, std::string(query)};
    std::string escaped = "(?i)";
    // Going byte by byte is sound for UTF-8, because the escaped characters are all ASCII and no
    // byte of a longer sequence equals one of them.
    for (const char c : query) {
        if (meta_characters.find(c) != std::string_view::npos)
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return {engine::PatternKind::Regex, escaped};
}

PatternCache::Compiled PatternCache::get(engine::PatternKind kind, const std::string& pattern)
{
    {
        // The lock ends with this block, before compiling. Two threads that miss at once may both
        // compile, and the later one to finish fills the single entry. A failed compile is kept
        // too, so a bad pattern isn't tried again on each call.
        const std::lock_guard lock(mutex_);
        if (last_ && last_->kind == kind && last_->pattern == pattern)
            return last_->compiled;
    }
    Compiled compiled = engine::compile_search_pattern(kind, pattern);
    const std::lock_guard lock(mutex_);
    last_ = Entry{kind, pattern, compiled};
    return compiled;
}

BulkOutcome run_bulk_operation(const engine::EngineDocument& snapshot, const BulkOperation& operation,
    std::stop_token cancel, PatternCache* patterns)
{
    // The line jobs work on a private copy of the text, which they read
    // out of order; a replace reads it once in order, where it lies;
    // a search writes nothing, so it reads the snapshot's files directly.
    auto on_copy = [&](auto request) -> BulkOutcome {
        const bool replace = std::holds_alternative<engine::ReplaceLiteral>(request)
            || std::holds_alternative<engine::ReplaceRegex>(request);
        auto captured = engine::capture_bulk_snapshot(
            snapshot, std::move(cancel), replace ? engine::SnapshotRoad::InPlace : engine::SnapshotRoad::Copy);
        if (!captured)
            return std::move(captured.error());
        auto output = engine::run_bulk_job(std::move(*captured), std::move(request));
        if (!output)
            return std::move(output.error());
        return std::move(*output);
    };
    // One alternative runs per call, and each reaches a single engine call, which is why the
    // lambdas may move the stop token they share.
    return std::visit(
        Overloaded{
            [&](const BulkSearch& search) -> BulkOutcome {
                const auto [kind, pattern] = bulk_query_pattern(search.query, search.case_sensitive, search.regex);
                const engine::SearchSlicing slicing{.behind_typing = search.behind_typing};
                auto matches = patterns
                    ? engine::search_document(snapshot, std::move(cancel), patterns->get(kind, pattern), slicing)
                    : engine::search_document(snapshot, std::move(cancel), kind, pattern, slicing);
                if (!matches)
                    return std::move(matches.error());
                return std::move(*matches);
            },
            [&](const BulkReplaceAll& replace) -> BulkOutcome {
                const auto [kind, pattern] = bulk_query_pattern(replace.query, replace.case_sensitive, replace.regex);
                // Without either option the pattern became a regular expression,
                // so "$" must stay literal in its template.
                const bool literal_template = !replace.regex && !replace.case_sensitive;
                // With the regex option "$1" goes through unchanged and can name a group. With
                // case sensitivity alone the job is a ReplaceLiteral, which gets the replacement
                // as typed.
                std::string replacement = literal_template ? doubled_dollars(replace.replacement) : replace.replacement;
                if (kind == engine::PatternKind::Literal)
                    return on_copy(engine::BulkRequest(engine::ReplaceLiteral{pattern, std::move(replacement)}));
                return on_copy(engine::BulkRequest(engine::ReplaceRegex{pattern, std::move(replacement)}));
            },
            [&](const BulkSortLines&) -> BulkOutcome { return on_copy(engine::BulkRequest(engine::SortLines{0})); },
            [&](const BulkDedupLines&) -> BulkOutcome { return on_copy(engine::BulkRequest(engine::DedupLines{})); },
        },
        operation);
}

} // namespace scrivlet::large_editor
