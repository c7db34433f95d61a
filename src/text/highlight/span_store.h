#pragma once

#include "src/text/highlight/editor_runs.h"

#include <cstddef>
#include <vector>

namespace scrivlet {

// The styled runs of one text, sorted and disjoint, kept in two stacks
// around the place last edited. The runs after it share one pending offset,
// so an edit moves the runs between it and the edit before, never every run
// to the end of a long text.
class SpanStore {
public:
    SpanStore() = default;
    // `spans` sorted and disjoint.
    explicit SpanStore(std::vector<EditorSpan> spans);

    bool empty() const { return before_.empty() && after_.empty(); }
    // Runs touching [start, old_end) go, but for what lies outside
    // [keep_before, keep_after) (which holds the edit; both offsets before
    // it); those after it move by the change in size.
    void edit(std::size_t start, std::size_t old_end, std::size_t new_end, std::size_t keep_before,
              std::size_t keep_after);
    // Puts `runs` (sorted, inside [start, end)) in place of the runs of
    // [start, end), merging neighbours of one style across its edges, as a
    // single pass over the whole text would.
    void replace(std::size_t start, std::size_t end, const std::vector<EditorSpan>& runs);
    // The runs that touch [start, end), unclipped, in order.
    std::vector<EditorSpan> touching(std::size_t start, std::size_t end) const;
    std::vector<EditorSpan> all() const;

private:
    // Afterwards the runs ending at or before `offset` are in before_.
    void move_gap(std::size_t offset);
    EditorSpan stored(const EditorSpan& span) const;
    EditorSpan real(const EditorSpan& span) const;

    // In order, at their offsets.
    std::vector<EditorSpan> before_;
    // Nearest last, at their offsets less shift_ (modulo the word size, so
    // that a shift back needs no sign).
    std::vector<EditorSpan> after_;
    std::size_t shift_ = 0;
};

} // namespace scrivlet
