/*
 * Keeps scope names and scope stacks as shared, never removed entries, so that equal ones can be
 * compared by id or address. Names go through one table guarded by a mutex, and their ids are its
 * indices, counted from 0. ScopeStacks takes no lock, so pushes onto one instance must not run
 * concurrently.
 */
#include "libs/textmate/scope.h"

#include <mutex>
#include <string>

namespace scrivlet::textmate {
namespace {

class ScopeTable {
public:
    ScopeId intern(std::string_view name)
    {
        const std::lock_guard lock(mutex_);
        if (const auto it = ids_.find(name); it != ids_.end())
            return it->second;
        const auto id = static_cast<ScopeId>(names_.size());
        // The map key has to view this stored copy, because the caller's text may not outlive the
        // call.
        const std::string& stored = names_.emplace_back(name);
        ids_.emplace(stored, id);
        return id;
    }

    std::string_view name(ScopeId id)
    {
        const std::lock_guard lock(mutex_);
        return id < names_.size() ? std::string_view(names_[id]) : std::string_view();
    }

private:
    std::mutex mutex_;
    // A deque never moves its elements, so views into it stay valid.
    std::deque<std::string> names_;
    std::unordered_map<std::string_view, ScopeId> ids_;
};

ScopeTable& scope_table()
{
    static ScopeTable table;
    return table;
}

} // namespace

ScopeId intern_scope(std::string_view name)
{
    return scope_table().intern(name);
}

std::string_view scope_name(ScopeId id)
{
    return scope_table().name(id);
}

bool scope_has_prefix(std::string_view name, std::string_view prefix)
{
    if (!name.starts_with(prefix))
        return false;
    // The dot keeps whole segments together: "string" is a prefix of "string.quoted" but not of
    // "strings".
    return name.size() == prefix.size() || name[prefix.size()] == '.';
}

std::size_t ScopeStacks::KeyHash::operator()(const Key& key) const noexcept
{
    return std::hash<const void*>()(key.parent) * 31 + key.scope;
}

const ScopeNode* ScopeStacks::push(const ScopeNode* parent, ScopeId scope)
{
    const Key key{parent, scope};
    if (const auto it = index_.find(key); it != index_.end())
        return it->second;
    // A node without a parent has depth 0. The index and child nodes hold its address, which the
    // deque keeps valid as it grows.
    const ScopeNode& node = nodes_.emplace_back(ScopeNode{parent, scope, parent ? parent->depth + 1 : 0});
    index_.emplace(key, &node);
    return &node;
}

} // namespace scrivlet::textmate
