#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::textmate {

namespace detail {
class CompiledGrammar;
struct GrammarData;
} // namespace detail

class GrammarSet;
class PatternPool;

// Where a grammar comes from: its TextMate JSON and how it is looked up.
struct GrammarSource {
    std::string name;
    std::string scope_name;
    std::vector<std::string> file_extensions;
    // Scopes of other grammars this one injects itself into.
    std::vector<std::string> inject_to;
    // Must outlive the set; embedded data lives for the whole process.
    std::string_view json;
};

// One grammar of a set. Its JSON is parsed and its rules compiled on first
// use, safely from any thread; afterwards it is read without locking.
class Grammar {
public:
    // With a twin (the same source in another set), the parsed JSON is the
    // twin's.
    Grammar(const GrammarSet& set, GrammarSource source, const Grammar* twin = nullptr);
    ~Grammar();
    Grammar(const Grammar&) = delete;
    Grammar& operator=(const Grammar&) = delete;

    const std::string& name() const { return source_.name; }
    const std::string& scope_name() const { return source_.scope_name; }
    const std::vector<std::string>& file_extensions() const { return source_.file_extensions; }
    const std::vector<std::string>& inject_to() const { return source_.inject_to; }
    std::string_view json() const { return source_.json; }

    // Loads the grammar and compiles every rule and pattern it can reach,
    // embedded grammars included; the first problem found, or empty.
    std::string verify() const;

    const detail::GrammarData* data() const;
    detail::CompiledGrammar& compiled() const;
    const GrammarSet& set() const { return set_; }

private:
    const GrammarSet& set_;
    GrammarSource source_;
    const Grammar* twin_;
    mutable std::once_flag data_once_;
    mutable std::unique_ptr<detail::GrammarData> data_;
    mutable std::once_flag compiled_once_;
    mutable std::unique_ptr<detail::CompiledGrammar> compiled_;
};

// A fixed set of grammars with the built-in "Plain Text"; grammars find each
// other by scope name for embedded languages.
class GrammarSet {
public:
    // A set made beside `sharing` (which must outlive it) shares with it
    // the parsed JSON of each source both hold and the compiled patterns: a
    // language's grammar is tens of thousands of JSON nodes and patterns of
    // some kilobytes each.
    explicit GrammarSet(std::vector<GrammarSource> sources, const GrammarSet* sharing = nullptr);
    ~GrammarSet();
    GrammarSet(const GrammarSet&) = delete;
    GrammarSet& operator=(const GrammarSet&) = delete;

    // A grammar listing the token among its file extensions, else one whose
    // name equals it; ASCII case is ignored in both.
    const Grammar* find_syntax(std::string_view token) const;
    const Grammar* find_by_extension(std::string_view extension) const;
    const Grammar* find_by_name(std::string_view name) const;
    const Grammar* find_by_scope(std::string_view scope_name) const;
    const Grammar& plain_text() const { return *grammars_.front(); }
    const std::vector<std::unique_ptr<Grammar>>& grammars() const { return grammars_; }
    // Shared by the grammars' compiled rules; safe from any thread.
    PatternPool& patterns() const { return *patterns_; }

private:
    std::vector<std::unique_ptr<Grammar>> grammars_;
    std::shared_ptr<PatternPool> patterns_;
};

} // namespace scrivlet::textmate
