#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scrivlet::preview {

// The heights of a text's top-level blocks, summed over any run of them in
// a few steps (a binary indexed tree): a placeholder that stands for the
// hundreds of thousands of blocks of a long text below the view costs no
// walk over them each time a block next to it is laid out.
class RegionHeights {
public:
    void assign(std::vector<double> heights);
    void set(std::size_t index, double height);
    double at(std::size_t index) const { return heights_[index]; }
    std::size_t size() const { return heights_.size(); }

    // The summed height of [first, end).
    double sum(std::size_t first, std::size_t end) const;
    // The last index in [first, end) whose top, counted from the top of
    // `first`, is at most `offset`; `first` when `offset` is before it.
    std::size_t last_starting_by(std::size_t first, std::size_t end, double offset) const;

    // How many partial sums the look-ups above have read, for the work a
    // turn of the view's layout costs.
    std::uint64_t sums_read() const { return sums_read_; }

private:
    double prefix(std::size_t end) const;

    std::vector<double> heights_;
    std::vector<double> tree_; // 1-based partial sums
    mutable std::uint64_t sums_read_ = 0;
};

} // namespace scrivlet::preview
