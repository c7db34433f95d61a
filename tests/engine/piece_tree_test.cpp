/*
 * Exercises the piece tree through its free functions for splitting, replacing a range and
 * concatenating. Results are judged by the order of the leaves, the length and level kept in the
 * root, or the identity of nodes. A null NodePtr stands for the empty tree, both as a starting
 * point for concat_trees and as a result. The input tree stays usable after an operation, which is
 * what lets old and new trees share nodes.
 */
#include "engine/tree/tree_node.h"
#include "engine/tree/tree_read.h"
#include "tests/engine/engine_test_support.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace scrivlet::engine {
namespace {

using testing::tree_is_balanced;

std::vector<Piece> leaves(const NodePtr& root)
{
    std::vector<Piece> result;
    for_each_leaf(root, [&](const TreeNode& leaf, std::uint64_t) { result.push_back(leaf.piece()); });
    return result;
}

TEST(PieceTree, SplitsALeafAtItsEdgesAndInside)
{
    const auto leaf = make_leaf({0, 100, SourceKind::Opened});
    auto [left, right] = split_tree(leaf, 40);
    EXPECT_EQ(left->piece(), (Piece{0, 40, SourceKind::Opened}));
    EXPECT_EQ(right->piece(), (Piece{40, 60, SourceKind::Opened}));

    // A cut at either end makes no empty leaf: that side is null and the other is the very same
    // node.
    auto at_start = split_tree(leaf, 0);
    EXPECT_EQ(at_start.first, nullptr);
    EXPECT_EQ(at_start.second, leaf);
    auto at_end = split_tree(leaf, 100);
    EXPECT_EQ(at_end.first, leaf);
    EXPECT_EQ(at_end.second, nullptr);
}

TEST(PieceTree, InsertingIntoOneLeafGivesThreeLeavesUnderOneNode)
{
    const auto root = replace_range(make_leaf({0, 100, SourceKind::Opened}), 40, 40, Piece{7, 5, SourceKind::Append});
    EXPECT_EQ(root->level, 1);
    EXPECT_EQ(root->len, 105u);
    EXPECT_EQ(leaves(root),
        (std::vector<Piece>{{0, 40, SourceKind::Opened}, {7, 5, SourceKind::Append}, {40, 60, SourceKind::Opened}}));
}

TEST(PieceTree, DeletingEverythingLeavesNoRoot)
{
    auto root = replace_range(make_leaf({0, 100, SourceKind::Opened}), 40, 40, Piece{0, 5, SourceKind::Append});
    EXPECT_EQ(replace_range(root, 0, 105, std::nullopt), nullptr);
}

TEST(PieceTree, ConcatenatingALeafOntoAFullRightEdgeGrowsANewRoot)
{
    NodePtr root;
    // Appending leaf after leaf fills right edges with three children and
    // splits them upward; the levels must stay logarithmic and equal.
    for (std::uint64_t i = 0; i < 1000; ++i) {
        root = concat_trees(root, make_leaf({i * 10, 10, SourceKind::Append}));
        ASSERT_TRUE(tree_is_balanced(root)) << "after " << i;
    }
    EXPECT_EQ(root->len, 10000u);
    // With two or three children per node, 1000 leaves give a level from 7 to 9, since 3^6 = 729
    // is too few and 2^10 = 1024 too many.
    EXPECT_LE(root->level, 10);
    EXPECT_GE(root->level, 6);
    const auto all = leaves(root);
    ASSERT_EQ(all.size(), 1000u);
    for (std::uint64_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].start, i * 10);
}

TEST(PieceTree, SplitSharesUntouchedSubtrees)
{
    NodePtr root;
    for (std::uint64_t i = 0; i < 64; ++i)
        root = concat_trees(root, make_leaf({i, 1, SourceKind::Append}));
    // The cut parts only the last of 64 one-byte leaves, far from the left edge searched below.
    auto [left, right] = split_tree(root, 63);
    ASSERT_TRUE(tree_is_balanced(left));
    // The left half reuses an internal node of the old tree's left edge unchanged.
    std::vector<NodePtr> old_edge;
    for (NodePtr node = root->children[0]; !node->is_leaf(); node = node->children[0])
        old_edge.push_back(node);
    bool shared = false;
    for (NodePtr node = left; !node->is_leaf(); node = node->children[0])
        shared = shared || std::find(old_edge.begin(), old_edge.end(), node) != old_edge.end();
    EXPECT_TRUE(shared);
    EXPECT_EQ(right->piece(), (Piece{63, 1, SourceKind::Append}));
}

} // namespace
} // namespace scrivlet::engine
