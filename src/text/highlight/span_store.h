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
// array, and a long text has hundreds of thousands of runs: each takes 8
// bytes, so a text must be shorter than 4 GiB (texts that long are never
// coloured) and its style names few (they come from one fixed table).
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
    // One run, or one piece of a run longer than `max_piece`: such a run is
    // kept as pieces, which touch and share a style, and given out whole.
    struct Run {
        // Its offset, less shift_ after the gap (modulo 2^32, so that a
        // shift back needs no sign).
        std::uint32_t start = 0;
        // The length in the upper 24 bits, the index into styles_ in the
        // lower 8.
        std::uint32_t length_and_style = 0;
    };
    static constexpr std::size_t max_piece = (std::size_t{1} << 24) - 1;

    static std::size_t start_of(const Run& run, std::size_t shift)
    {
        return static_cast<std::uint32_t>(run.start + shift);
    }
    static std::size_t end_of(const Run& run, std::size_t shift)
    {
        return start_of(run, shift) + (run.length_and_style >> 8);
    }
    static std::size_t piece_count(const EditorSpan& span)
    {
        return (span.end - span.start + max_piece - 1) / max_piece;
    }
    static std::size_t piece_count(const std::vector<EditorSpan>& spans);

    // Afterwards the runs ending at or before `offset` are before the gap.
    void move_gap(std::size_t offset);
    // Widens the gap to hold at least `count` pieces.
    void make_room(std::size_t count);
    // Puts `span` at the gap's start, or at its end less shift_.
    void put_before_gap(const EditorSpan& span);
    void put_after_gap(const EditorSpan& span);
    // Puts the pieces of `span` less `shift` from `at` on; the index after.
    std::size_t put(const EditorSpan& span, std::size_t at, std::size_t shift);
    std::uint32_t style_index(std::string_view style);
    EditorSpan unpack(const Run& run, std::size_t shift) const;

    std::size_t piece_total() const { return runs_.size() - (gap_end_ - gap_begin_); }
    // The piece at `index` in text order.
    EditorSpan piece(std::size_t index) const;
    // The first piece ending after `offset`.
    std::size_t first_piece_ending_after(std::size_t offset) const;
    // The run that starts with the piece at `index`, and the index after it;
    // pieces that touch with one style are one run.
    std::pair<EditorSpan, std::size_t> run_from(std::size_t index) const;

    // [0, gap_begin_): in order, at their offsets. [gap_end_, size): in
    // order, at their offsets less shift_.
    std::vector<Run> runs_;
    std::size_t gap_begin_ = 0;
    std::size_t gap_end_ = 0;
    std::size_t shift_ = 0;
    // The style names met, a few dozen.
    std::vector<std::string_view> styles_;
};

} // namespace scrivlet
