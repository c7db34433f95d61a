#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/bulk/bulk_types.h"
#include "engine/bulk_search/bulk_search.h"
#include "engine/errors.h"
#include "engine/storage/engine_document.h"

namespace scrivlet::large_editor {

// Visits a variant with one lambda per alternative.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

struct BulkSearch {
    std::string query;
    bool case_sensitive = false;
    bool regex = false;
    // Started by an edit of the text, which the next key cancels: it makes
    // way for the keys instead of taking every processor.
    bool behind_typing = false;
};

struct BulkReplaceAll {
    std::string query;
    std::string replacement;
    bool case_sensitive = false;
    bool regex = false;
};

struct BulkSortLines {};
struct BulkDedupLines {};

// What the bulk bar starts; the index selects the label row.
using BulkOperation = std::variant<BulkSearch, BulkReplaceAll, BulkSortLines, BulkDedupLines>;

// The engine's pattern kind and pattern for a query and the two options.
std::pair<engine::PatternKind, std::string> bulk_query_pattern(std::string_view query, bool case_sensitive, bool regex);

// The last query's compiled pattern, shared by the background searches and
// the edits that follow their matches, so typing in the text or searching
// the same query again does not compile it anew. Compiling happens outside
// the lock: a search compiling a large pattern never holds up an edit.
class PatternCache {
public:
    using Compiled = tl::expected<engine::SearchPattern, engine::BulkError>;

    Compiled get(engine::PatternKind kind, const std::string& pattern);

private:
    struct Entry {
        engine::PatternKind kind;
        std::string pattern;
        Compiled compiled;
    };

    std::mutex mutex_;
    std::optional<Entry> last_;
};

// The result of one bulk job: the written text, the matches, or the failure.
using BulkOutcome = std::variant<engine::BulkOutput, engine::BulkMatches, engine::BulkError>;

// Runs on the background executor over a document snapshot; never fails.
// A search takes its pattern from `patterns` when given.
BulkOutcome run_bulk_operation(const engine::EngineDocument& snapshot, const BulkOperation& operation,
    std::stop_token cancel, PatternCache* patterns = nullptr);

} // namespace scrivlet::large_editor
