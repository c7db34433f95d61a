#include "engine/tree/tree_node.h"

#include <cstdlib>

namespace scrivlet::engine {
namespace {

// Up to four children gathered while merging, before they are regrouped.
struct ChildList {
    std::array<NodePtr, TreeNode::max_children + 1> items;
    std::size_t count = 0;

    void push(NodePtr node) { items[count++] = std::move(node); }
    std::span<const NodePtr> span(std::size_t from, std::size_t to) const { return {items.data() + from, to - from}; }
};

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

Merged regroup(const ChildList& list)
{
    if (list.count == 4)
        return {build_node(list.span(0, 2)), build_node(list.span(2, 4))};
    return {build_node(list.span(0, list.count)), nullptr};
}

// Up to five siblings after one child was replaced by up to three nodes.
struct SiblingList {
    std::array<NodePtr, 5> items;
    std::size_t count = 0;

    void push(NodePtr node) { items[count++] = std::move(node); }
    std::span<const NodePtr> span(std::size_t from, std::size_t to) const { return {items.data() + from, to - from}; }
};

// Regroups siblings into one or two nodes of two or three children each.
SiblingList group_siblings(const SiblingList& siblings)
{
    SiblingList parents;
    if (siblings.count <= TreeNode::max_children) {
        parents.push(build_node(siblings.span(0, siblings.count)));
        return parents;
    }
    const std::size_t first = siblings.count - 2;
    parents.push(build_node(siblings.span(0, first)));
    parents.push(build_node(siblings.span(first, siblings.count)));
    return parents;
}

// The fast path of replace_range when [start, end] lies inside one leaf: that
// leaf is replaced by its kept parts and the piece, and only the path above
// it is rebuilt. False when the leaf would vanish or the range spans leaves.
bool replace_inside_leaf(const TreeNode& node, std::uint64_t start, std::uint64_t end,
                         const std::optional<Piece>& piece, SiblingList& out)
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
    SiblingList replaced;
    if (!replace_inside_leaf(*children[index], start - base, end - base, piece, replaced))
        return false;
    SiblingList siblings;
    for (std::size_t i = 0; i < index; ++i)
        siblings.push(children[i]);
    for (std::size_t i = 0; i < replaced.count; ++i)
        siblings.push(std::move(replaced.items[i]));
    for (std::size_t i = index + 1; i < children.size(); ++i)
        siblings.push(children[i]);
    out = group_siblings(siblings);
    return true;
}

// Both results sit at the higher of the two levels.
Merged merge(const NodePtr& a, const NodePtr& b)
{
    if (a->level == b->level)
        return {a, b};
    ChildList list;
    if (a->level > b->level) {
        const auto children = a->child_list();
        auto inner = merge(children.back(), b);
        for (std::size_t i = 0; i + 1 < children.size(); ++i)
            list.push(children[i]);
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
    for (std::size_t i = 1; i < children.size(); ++i)
        list.push(children[i]);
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
    if (children.empty() || children.size() > TreeNode::max_children)
        std::abort(); // the balancing rules never build other sizes
    auto node = std::make_shared<TreeNode>();
    node->level = std::uint8_t(children.front()->level + 1);
    node->child_count = std::uint8_t(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        node->len += children[i]->len;
        node->children[i] = children[i];
    }
    return node;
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
        return {concat_trees(group(children.first(i)), left),
                concat_trees(right, group(children.subspan(i + 1)))};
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
    const std::array<NodePtr, 2> pair{std::move(merged.first), std::move(merged.second)};
    return build_node(pair);
}

NodePtr replace_range(const NodePtr& root, std::uint64_t start, std::uint64_t end, const std::optional<Piece>& piece)
{
    if (root) {
        SiblingList replaced;
        if (replace_inside_leaf(*root, start, end, piece, replaced))
            return replaced.count == 1 ? std::move(replaced.items[0]) : build_node(replaced.span(0, replaced.count));
    }
    auto [left, rest] = split_tree(root, start);
    auto right = split_tree(rest, end - start).second;
    NodePtr inserted = piece ? make_leaf(*piece) : nullptr;
    return concat_trees(concat_trees(left, inserted), right);
}

} // namespace scrivlet::engine
