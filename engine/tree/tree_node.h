#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "engine/storage/sources.h"

namespace scrivlet::engine {

struct TreeNode;

// Nodes are immutable once built and shared between versions; an absent
// node is the empty text.
using NodePtr = std::shared_ptr<const TreeNode>;

// A node of the persistent piece tree: a leaf names one piece, an internal
// node holds two or three children one level below it.
struct TreeNode {
    static constexpr std::size_t max_children = 3;

    std::uint64_t len = 0;
    std::uint64_t start = 0; // leaves only
    SourceKind kind = SourceKind::None; // None for internal nodes
    std::uint8_t level = 0;
    std::uint8_t child_count = 0;
    std::array<NodePtr, max_children> children;

    bool is_leaf() const { return kind != SourceKind::None; }
    std::span<const NodePtr> child_list() const { return {children.data(), child_count}; }
    Piece piece() const { return {start, len, kind}; }
};

NodePtr make_leaf(const Piece& piece);

// A new internal node over one to three children of equal level.
NodePtr build_node(std::span<const NodePtr> children);

// Splits the text at `at` (at most the node's length).
std::pair<NodePtr, NodePtr> split_tree(const NodePtr& node, std::uint64_t at);

// Joins two texts, rebuilding only the facing edges.
NodePtr concat_trees(const NodePtr& left, const NodePtr& right);

// The text with [start, end) replaced by the piece (or deleted without one).
NodePtr replace_range(const NodePtr& root, std::uint64_t start, std::uint64_t end, const std::optional<Piece>& piece);

inline std::uint64_t tree_length(const NodePtr& root)
{
    return root ? root->len : 0;
}

} // namespace scrivlet::engine
