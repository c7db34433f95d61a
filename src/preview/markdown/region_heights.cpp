/*
 * Keeps block heights beside a binary indexed tree of their partial sums. Slot i of the tree sums
 * the i & (~i + 1) heights that end with block i - 1, and slot 0 is unused. Both vectors must
 * change together, as `set` does.
 */
#include "src/preview/markdown/region_heights.h"

#include <algorithm>
#include <bit>

namespace scrivlet::preview {

void RegionHeights::assign(std::vector<double> heights)
{
    heights_ = std::move(heights);
    tree_.assign(heights_.size() + 1, 0);
    // Builds in one pass: a slot is complete when reached, because its contributors have lower
    // indices.
    for (std::size_t i = 1; i < tree_.size(); ++i) {
        tree_[i] += heights_[i - 1];
        if (const std::size_t parent = i + (i & (~i + 1)); parent < tree_.size())
            tree_[parent] += tree_[i];
    }
}

void RegionHeights::set(std::size_t index, double height)
{
    const double delta = height - heights_[index];
    heights_[index] = height;
    for (std::size_t i = index + 1; i < tree_.size(); i += i & (~i + 1))
        tree_[i] += delta;
}

double RegionHeights::prefix(std::size_t end) const
{
    double total = 0;
    for (std::size_t i = end; i > 0; i &= i - 1) {
        total += tree_[i];
        ++sums_read_;
    }
    return total;
}

double RegionHeights::sum(std::size_t first, std::size_t end) const
{
    if (end <= first)
        return 0;
    return prefix(end) - prefix(first);
}

std::size_t RegionHeights::last_starting_by(std::size_t first, std::size_t end, double offset) const
{
    if (end <= first + 1 || offset < 0)
        return first;
    // The most blocks from the text's start whose heights add up to at most
    // the target: the block after them is the one the offset falls in.
    double left = prefix(first) + offset;
    // Tries ever smaller powers of two, which needs heights that are not negative. For heights 10,
    // 20, 30 and target 35, step 2 takes 30 and leaves 5, step 1 fails, and block 2 is found.
    std::size_t count = 0;
    for (std::size_t step = std::bit_floor(heights_.size()); step > 0; step >>= 1) {
        if (count + step < tree_.size() && tree_[count + step] <= left) {
            count += step;
            left -= tree_[count];
            ++sums_read_;
        }
    }
    return std::clamp(count, first, end - 1);
}

} // namespace scrivlet::preview
