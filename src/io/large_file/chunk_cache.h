#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

namespace scrivlet::large_file {

// A small least-recently-used map from a number to a value.
template <typename Value>
class LruCache {
public:
    explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

    // The entry for `key`, made the most recently used; null when absent.
    const Value* find(std::uint64_t key)
    {
        const auto found = positions_.find(key);
        if (found == positions_.end())
            return nullptr;
        order_.splice(order_.begin(), order_, found->second);
        return &found->second->second;
    }

    // Looks without changing the order.
    bool contains(std::uint64_t key) const { return positions_.contains(key); }

    // Replaces an existing entry in place, otherwise evicts the least
    // recently used entry when full; the entry becomes the most recent.
    void insert(std::uint64_t key, Value value)
    {
        if (const auto found = positions_.find(key); found != positions_.end()) {
            found->second->second = std::move(value);
            order_.splice(order_.begin(), order_, found->second);
            return;
        }
        if (positions_.size() >= capacity_ && !order_.empty()) {
            positions_.erase(order_.back().first);
            order_.pop_back();
        }
        order_.emplace_front(key, std::move(value));
        positions_[key] = order_.begin();
    }

    void clear()
    {
        order_.clear();
        positions_.clear();
    }

    std::size_t size() const { return positions_.size(); }

private:
    using Entry = std::pair<std::uint64_t, Value>;
    std::size_t capacity_;
    std::list<Entry> order_;
    std::unordered_map<std::uint64_t, typename std::list<Entry>::iterator> positions_;
};

} // namespace scrivlet::large_file
