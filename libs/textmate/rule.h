#pragma once

// Compiled grammar rules; shared by the grammar loader and the tokenizer only.

#include "libs/textmate/regex.h"
#include "libs/textmate/scope.h"
#include "libs/textmate/selector.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace scrivlet::textmate {

class Grammar;

namespace detail {

using Json = nlohmann::json;
using Captures = std::vector<std::pair<int, int>>;

// A parsed grammar file; `self` is the root rule (top-level patterns named by
// the grammar's scope).
struct GrammarData {
    std::unique_ptr<Json> document;
    std::unique_ptr<Json> self;
    std::string error;
};

// A rule's "name" or "contentName": the scopes it pushes, which may take
// text from the match ("$1", "${1:/downcase}").
class ScopeTemplate {
public:
    ScopeTemplate() = default;
    explicit ScopeTemplate(std::string_view text);

    bool empty() const { return text_.empty(); }
    // Scopes to push for this match, outermost first.
    void resolve(std::string_view line, const Captures* captures, std::vector<ScopeId>& out) const;

private:
    std::string text_;
    bool dynamic_ = false;
    std::vector<ScopeId> scopes_;
};

struct Rule;

struct CaptureRule {
    ScopeTemplate name;
    ScopeTemplate content_name;
    // The capture's own patterns, applied to the captured text.
    const Rule* patterns = nullptr;
};

using CaptureRules = std::vector<std::optional<CaptureRule>>;

enum class RuleKind { match, include_only, begin_end, begin_while };

// Where includes of a rule's patterns are resolved: a chain of repositories
// (innermost first) and the grammars that "$self" and "$base" stand for.
struct IncludeContext {
    struct Repository {
        const Json* entries;
        std::shared_ptr<const Repository> outer;
    };
    std::shared_ptr<const Repository> repository;
    const Json* self = nullptr;
    const Json* base = nullptr;
    const Grammar* grammar = nullptr;
};

struct PatternList {
    std::vector<const Rule*> rules;
};

struct Rule {
    RuleKind kind = RuleKind::include_only;
    ScopeTemplate name;
    ScopeTemplate content_name;
    const Regex* match = nullptr; // match or begin
    const Regex* end = nullptr; // end or while, unless it has back-references
    std::string end_source;
    bool end_has_back_references = false;
    bool apply_end_pattern_last = false;
    CaptureRules captures; // match captures or begin captures
    CaptureRules end_captures; // end or while captures
    const Json* raw_patterns = nullptr;
    IncludeContext context;
    mutable std::atomic<const PatternList*> patterns{nullptr};
};

struct Injection {
    Selector selector;
    bool left_priority = false; // "L:" selectors win ties against the rule's own patterns
    const Rule* rule = nullptr;
};

// The rules of one grammar as the base of a tokenization, with every grammar
// it embeds compiled into it. Rules are made as they are first needed.
class CompiledGrammar {
public:
    explicit CompiledGrammar(const Grammar& base);

    const Rule* root() const { return root_; }
    const std::vector<Injection>& injections() const { return injections_; }
    const PatternList& patterns_of(const Rule& rule);
    // Compiles every rule reachable from the root; the first problem found.
    std::string verify();

private:
    const Rule* compile_rule(const Json& desc, const IncludeContext& context);
    void compile_patterns(const Json* patterns, const IncludeContext& context, std::vector<const Rule*>& out);
    const Rule* resolve_include(std::string_view include, const IncludeContext& context);
    bool patterns_missing(const Rule& rule);
    void collect(const Rule* rule, std::vector<const Rule*>& out, std::vector<const Rule*>& visiting);
    CaptureRules compile_captures(const Json* captures, const IncludeContext& context);
    // One Regex per distinct source, so equal patterns of different rules
    // share their search results.
    const Regex* make_regex(std::string_view source);
    IncludeContext context_for(const Grammar& grammar);

    const Grammar& base_;
    std::mutex mutex_;
    std::deque<Rule> rules_;
    std::unordered_map<const Json*, const Rule*> by_desc_;
    std::uint32_t next_regex_id_ = 0;
    const Rule* root_ = nullptr;
    std::vector<Injection> injections_;
    std::vector<std::unique_ptr<const PatternList>> pattern_lists_;
    std::unordered_map<std::string, std::unique_ptr<Regex>> regexes_;
};

} // namespace detail
} // namespace scrivlet::textmate
