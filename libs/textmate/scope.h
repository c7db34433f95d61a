#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>

namespace scrivlet::textmate {

// A dotted scope name ("string.quoted.double.cpp") interned in one
// process-wide table, so scopes compare and hash as integers.
using ScopeId = std::uint32_t;

ScopeId intern_scope(std::string_view name);
// The full dotted name of an interned scope; the text lives as long as the
// process.
std::string_view scope_name(ScopeId id);

// Whether `name` equals `prefix` or begins with it followed by '.'.
bool scope_has_prefix(std::string_view name, std::string_view prefix);

// One level of a scope stack; the outermost node has no parent.
struct ScopeNode {
    const ScopeNode* parent = nullptr;
    ScopeId scope = 0;
    std::uint32_t depth = 0;
};

// Hands out shared scope-stack nodes: pushing the same scope onto the same
// node twice gives the same node, so consumers can cache by node address.
class ScopeStacks {
public:
    ScopeStacks() = default;
    ScopeStacks(const ScopeStacks&) = delete;
    ScopeStacks& operator=(const ScopeStacks&) = delete;

    const ScopeNode* push(const ScopeNode* parent, ScopeId scope);

private:
    struct Key {
        const ScopeNode* parent;
        ScopeId scope;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

    std::deque<ScopeNode> nodes_;
    std::unordered_map<Key, const ScopeNode*, KeyHash> index_;
};

} // namespace scrivlet::textmate
