#pragma once

#include "src/text/highlight/editor_runs.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace scrivlet {

// The styled runs of one text, sorted and disjoint, kept in one array with a
// gap at the place last edited. The runs after the gap share one pending
// offset, so an edit moves the runs between it and the edit before, never
// every run to the end of a long text. Moving the gap moves runs within the
// array, and a run takes 16 bytes: a long text has hundreds of thousands.
// A run is shorter than 4 GiB (texts that long are never coloured).
class SpanStore {
public:
    SpanStore() = default;
    // `spans` sorted and disjoint.
    explicit SpanStore(const std::vector<EditorSpan>& spans);

    bool empty() const { return gap_begin_ == 0 && gap_end_ == runs_.size(); }
    // Runs touching [start, old_end) go, but for what lies outside
    // [keep_before, keep_after) (which holds the edit; both offsets before
    // it); those after it move by the change in size.
    void edit(
        std::size_t start, std::size_t old_end, std::size_t new_end, std::size_t keep_before, std::size_t keep_after);
    // Puts `runs` (sorted, inside [start, end)) in place of the runs of
    // [start, end), merging neighbours of one style across its edges, as a
    // single pass over the whole text would.
    void replace(std::size_t start, std::size_t end, const std::vector<EditorSpan>& runs);
    // The runs that touch [start, end), unclipped, in order.
    std::vector<EditorSpan> touching(std::size_t start, std::size_t end) const;
    std::vector<EditorSpan> all() const;

private:
    struct Run {
        std::size_t start = 0;
        std::uint32_t length = 0;
        // Index into styles_.
        std::uint32_t style = 0;
    };

    // Afterwards the runs ending at or before `offset` are before the gap.
    void move_gap(std::size_t offset);
    // Widens the gap to hold at least `count` runs.
    void make_room(std::size_t count);
    Run pack(const EditorSpan& span, std::size_t shift);
    EditorSpan unpack(const Run& run, std::size_t shift) const;

    // [0, gap_begin_): in order, at their offsets. [gap_end_, size): in
    // order, at their offsets less shift_ (modulo the word size, so that a
    // shift back needs no sign).
    std::vector<Run> runs_;
    std::size_t gap_begin_ = 0;
    std::size_t gap_end_ = 0;
    std::size_t shift_ = 0;
    // The style names met, a few dozen at most.
    std::vector<std::string_view> styles_;
};

} // namespace scrivlet
