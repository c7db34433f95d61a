#include "engine/tree/tree_node.h"

#include <algorithm>
#include <cstdlib>

namespace scrivlet::engine {
namespace {

// Siblings gathered before they are regrouped: up to four while merging,
// up to five when one child was replaced by three leaves.
struct NodeList {
    std::array<NodePtr, 5> items;
    std::size_t count = 0;

    void push(NodePtr node) { items[count++] = std::move(node); }
    void push(std::span<const NodePtr> nodes)
    {
        for (const auto& node : nodes)
            push(node);
    }
    std::span<NodePtr> span(std::size_t from, std::size_t to) { return {items.data() + from, to - from}; }
};

// build_node for children the caller gives up, sparing reference count updates.
NodePtr adopt_children(std::span<NodePtr> children)
{
    if (children.empty() || children.size() > TreeNode::max_children)
        std::abort(); // the balancing rules never build other sizes
    auto node = std::make_shared<TreeNode>();
    node->level = std::uint8_t(children.front()->level + 1);
    node->child_count = std::uint8_t(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        node->len += children[i]->len;
        node->children[i] = std::move(children[i]);
    }
    return node;
}

// A run of siblings as one subtree: absent, the child itself, or a new node.
NodePtr group(std::span<const NodePtr> children)
{
    if (children.empty())
        return nullptr;
    if (children.size() == 1)
        return children.front();
    return build_node(children);
}

struct Merged {
    NodePtr first;
    NodePtr second;
};

// One node over up to three siblings; four become two nodes of two, five two
// nodes of three and two.
Merged regroup(NodeList& list)
{
    if (list.count <= TreeNode::max_children)
        return {adopt_children(list.span(0, list.count)), nullptr};
    const std::size_t first = list.count - 2;
    return {adopt_children(list.span(0, first)), adopt_children(list.span(first, list.count))};
}

// The fast path of replace_range when [start, end] lies inside one leaf: that
// leaf is replaced by its kept parts and the piece, and only the path above
// it is rebuilt. False when the leaf would vanish or the range spans leaves.
bool replace_inside_leaf(
    const TreeNode& node, std::uint64_t start, std::uint64_t end, const std::optional<Piece>& piece, NodeList& out)
{
    if (node.is_leaf()) {
        if (start > 0)
            out.push(make_leaf({node.start, start, node.kind}));
        if (piece)
            out.push(make_leaf(*piece));
        if (end < node.len)
            out.push(make_leaf({node.start + end, node.len - end, node.kind}));
        return out.count > 0;
    }
    const auto children = node.child_list();
    std::uint64_t base = 0;
    std::size_t index = 0;
    // An insertion on a boundary goes to the end of the earlier child, as in split_tree.
    while (index + 1 < children.size()
        && (end > start ? base + children[index]->len <= start : base + children[index]->len < start)) {
        base += children[index]->len;
        ++index;
    }
    if (end - base > children[index]->len)
        return false;
    NodeList replaced;
    if (!replace_inside_leaf(*children[index], start - base, end - base, piece, replaced))
        return false;
    NodeList siblings;
    siblings.push(children.first(index));
    siblings.push(replaced.span(0, replaced.count));
    siblings.push(children.subspan(index + 1));
    auto parents = regroup(siblings);
    out.push(std::move(parents.first));
    if (parents.second)
        out.push(std::move(parents.second));
    return true;
}

// Both results sit at the higher of the two levels.
Merged merge(const NodePtr& a, const NodePtr& b)
{
    if (a->level == b->level)
        return {a, b};
    NodeList list;
    if (a->level > b->level) {
        const auto children = a->child_list();
        auto inner = merge(children.back(), b);
        list.push(children.first(children.size() - 1));
        list.push(std::move(inner.first));
        if (inner.second)
            list.push(std::move(inner.second));
        return regroup(list);
    }
    const auto children = b->child_list();
    auto inner = merge(a, children.front());
    list.push(std::move(inner.first));
    if (inner.second)
        list.push(std::move(inner.second));
    list.push(children.subspan(1));
    return regroup(list);
}

} // namespace

NodePtr make_leaf(const Piece& piece)
{
    auto leaf = std::make_shared<TreeNode>();
    leaf->len = piece.len;
    leaf->start = piece.start;
    leaf->kind = piece.kind;
    return leaf;
}

NodePtr build_node(std::span<const NodePtr> children)
{
    std::array<NodePtr, TreeNode::max_children> copies;
    if (children.size() > copies.size())
        std::abort(); // the balancing rules never build other sizes
    std::copy(children.begin(), children.end(), copies.begin());
    return adopt_children(std::span(copies.data(), children.size()));
}

std::pair<NodePtr, NodePtr> split_tree(const NodePtr& node, std::uint64_t at)
{
    if (!node)
        return {nullptr, nullptr};
    if (at == 0)
        return {nullptr, node};
    if (at >= node->len)
        return {node, nullptr};
    if (node->is_leaf())
        return {make_leaf({node->start, at, node->kind}), make_leaf({node->start + at, node->len - at, node->kind})};
    const auto children = node->child_list();
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i]->len < at) {
            at -= children[i]->len;
            continue;
        }
        auto [left, right] = split_tree(children[i], at);
        return {concat_trees(group(children.first(i)), left), concat_trees(right, group(children.subspan(i + 1)))};
    }
    std::abort(); // callers never split beyond the length
}

NodePtr concat_trees(const NodePtr& left, const NodePtr& right)
{
    if (!left)
        return right;
    if (!right)
        return left;
    auto merged = merge(left, right);
    if (!merged.second)
        return std::move(merged.first);
    std::array<NodePtr, 2> pair{std::move(merged.first), std::move(merged.second)};
    return adopt_children(pair);
}

NodePtr replace_range(const NodePtr& root, std::uint64_t start, std::uint64_t end, const std::optional<Piece>& piece)
{
    if (root) {
        NodeList replaced;
        if (replace_inside_leaf(*root, start, end, piece, replaced))
            return replaced.count == 1 ? std::move(replaced.items[0])
                                       : adopt_children(replaced.span(0, replaced.count));
    }
    auto [left, rest] = split_tree(root, start);
    auto right = split_tree(rest, end - start).second;
    NodePtr inserted = piece ? make_leaf(*piece) : nullptr;
    return concat_trees(concat_trees(left, inserted), right);
}

} // namespace scrivlet::engine
