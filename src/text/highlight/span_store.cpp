/*
 * Keeps coloured runs in a gap buffer and repairs it around edits. Both edit and replace first
 * move the gap to the place of change, take runs out by widening the gap over them, and write what
 * should remain back at its edges. Runs before the gap hold true offsets and those after it
 * offsets less the shared shift, so a run that crosses the gap must be converted. Readers address
 * pieces as if there were no gap, and join the pieces of a long run again before giving it out.
 */
#include "src/text/highlight/span_store.h"

#include <algorithm>
#include <optional>

namespace scrivlet {
namespace {

// Room kept in the gap beyond what is asked, so that typing, which adds a
// few runs at a time, seldom moves the whole array.
std::size_t spare_room(std::size_t runs)
{
    return runs / 16 + 64;
}

} // namespace

std::size_t SpanStore::piece_count(const std::vector<EditorSpan>& spans)
{
    std::size_t pieces = 0;
    for (const EditorSpan& span : spans)
        pieces += piece_count(span);
    return pieces;
}

SpanStore::SpanStore(const std::vector<EditorSpan>& spans)
{
    const std::size_t pieces = piece_count(spans);
    // The gap starts at the top, where the caret of a newly opened text is.
    gap_end_ = spare_room(pieces);
    runs_.resize(gap_end_ + pieces);
    std::size_t at = gap_end_;
    for (const EditorSpan& span : spans)
        at = put(span, at, 0);
}

// The store keeps the view, not the characters, so these must outlive it. The index has to stay
// below 256, as put packs it into 8 bits beside the length.
std::uint32_t SpanStore::style_index(std::string_view style)
{
    // Names come from one table, so the same name is mostly the same view.
    auto known = std::find_if(styles_.begin(), styles_.end(),
        [&](std::string_view name) { return name.data() == style.data() && name.size() == style.size(); });
    if (known == styles_.end())
        known = std::find(styles_.begin(), styles_.end(), style);
    if (known == styles_.end())
        known = styles_.insert(styles_.end(), style);
    return static_cast<std::uint32_t>(known - styles_.begin());
}

std::size_t SpanStore::put(const EditorSpan& span, std::size_t at, std::size_t shift)
{
    const std::uint32_t style = style_index(span.style);
    // A span of 20000000 bytes becomes pieces of 16777215 and 3222785; an empty one writes
    // nothing, which agrees with piece_count.
    for (std::size_t start = span.start; start < span.end; start += max_piece) {
        const auto length = static_cast<std::uint32_t>(std::min(max_piece, span.end - start));
        // The subtraction may wrap: start 10 with shift 15 is stored as 4294967291, and start_of
        // adds 15 and cuts to 32 bits to get 10 again.
        runs_[at++] = {static_cast<std::uint32_t>(start - shift), length << 8 | style};
    }
    return at;
}

void SpanStore::put_before_gap(const EditorSpan& span)
{
    gap_begin_ = put(span, gap_begin_, 0);
}

void SpanStore::put_after_gap(const EditorSpan& span)
{
    // Room must have been made before, since the gap's end moves down here without a check.
    gap_end_ -= piece_count(span);
    put(span, gap_end_, shift_);
}

EditorSpan SpanStore::unpack(const Run& run, std::size_t shift) const
{
    return {start_of(run, shift), end_of(run, shift), styles_[run.length_and_style & 0xff]};
}

void SpanStore::move_gap(std::size_t offset)
{
    // A run that straddles the offset goes behind the gap, where edit and replace look for it.
    // Both ends of the gap move together, so its size stays the same.
    while (gap_begin_ > 0 && end_of(runs_[gap_begin_ - 1], 0) > offset) {
        Run moved = runs_[--gap_begin_];
        moved.start = static_cast<std::uint32_t>(moved.start - shift_);
        runs_[--gap_end_] = moved;
    }
    while (gap_end_ < runs_.size() && end_of(runs_[gap_end_], shift_) <= offset) {
        Run moved = runs_[gap_end_++];
        moved.start = static_cast<std::uint32_t>(moved.start + shift_);
        runs_[gap_begin_++] = moved;
    }
}

void SpanStore::make_room(std::size_t count)
{
    if (gap_end_ - gap_begin_ >= count)
        return;
    const std::size_t after = runs_.size() - gap_end_;
    std::vector<Run> grown(gap_begin_ + count + spare_room(gap_begin_ + after) + after);
    const auto begin = runs_.begin();
    std::copy(begin, begin + static_cast<std::ptrdiff_t>(gap_begin_), grown.begin());
    std::copy(
        begin + static_cast<std::ptrdiff_t>(gap_end_), runs_.end(), grown.end() - static_cast<std::ptrdiff_t>(after));
    gap_end_ = grown.size() - after;
    runs_ = std::move(grown);
}

void SpanStore::edit(
    std::size_t start, std::size_t old_end, std::size_t new_end, std::size_t keep_before, std::size_t keep_after)
{
    move_gap(start);
    std::optional<EditorSpan> head;
    std::optional<EditorSpan> tail;
    // Advancing gap_end_ drops a run; one that ends at `start` is already before the gap and
    // stays. With edit(10, 12, 15, 8, 14), a run [5, 20) leaves the head [5, 8) and the tail [17,
    // 23).
    while (gap_end_ < runs_.size() && start_of(runs_[gap_end_], shift_) < old_end) {
        const EditorSpan span = unpack(runs_[gap_end_++], shift_);
        if (span.start < keep_before)
            head = EditorSpan{span.start, keep_before, span.style};
        // In the offsets after the edit.
        if (span.end > keep_after)
            tail = EditorSpan{keep_after - old_end + new_end, span.end - old_end + new_end, span.style};
    }
    // Moves the runs after the gap without touching them; when the text shrinks the sum wraps,
    // which works because start_of keeps 32 bits. It must precede put_after_gap, as the tail is in
    // the new offsets.
    shift_ += new_end - old_end;
    // Each is part of one piece.
    if (head || tail)
        make_room(2);
    if (head)
        put_before_gap(*head);
    if (tail)
        put_after_gap(*tail);
}

void SpanStore::replace(std::size_t start, std::size_t end, const std::vector<EditorSpan>& runs)
{
    move_gap(start);
    // The runs of the range and one neighbour on each side.
    std::vector<EditorSpan> window;
    // The neighbours are taken out as well, so that append can join them with the new runs: [5,
    // 10), [10, 20) and [20, 25) of one style become [5, 25).
    if (gap_begin_ > 0)
        window.push_back(unpack(runs_[--gap_begin_], 0));
    while (gap_end_ < runs_.size() && start_of(runs_[gap_end_], shift_) < end)
        window.push_back(unpack(runs_[gap_end_++], shift_));
    if (gap_end_ < runs_.size())
        window.push_back(unpack(runs_[gap_end_++], shift_));

    std::vector<EditorSpan> merged;
    merged.reserve(runs.size() + window.size() + 2);
    const auto append = [&merged](const EditorSpan& span) {
        if (span.start >= span.end)
            return;
        if (!merged.empty() && merged.back().end == span.start && merged.back().style == span.style)
            merged.back().end = span.end;
        else
            merged.push_back(span);
    };
    // A run that reaches over the whole range gives its left part here and its right part in the
    // last loop.
    for (const EditorSpan& span : window) {
        if (span.start < start)
            append({span.start, std::min(span.end, start), span.style});
    }
    for (const EditorSpan& span : runs)
        append(span);
    for (const EditorSpan& span : window) {
        if (span.end > end)
            append({std::max(span.start, end), span.end, span.style});
    }
    make_room(piece_count(merged));
    for (const EditorSpan& span : merged)
        put_before_gap(span);
}

EditorSpan SpanStore::piece(std::size_t index) const
{
    if (index < gap_begin_)
        return unpack(runs_[index], 0);
    return unpack(runs_[index + (gap_end_ - gap_begin_)], shift_);
}

std::size_t SpanStore::first_piece_ending_after(std::size_t offset) const
{
    // Ends grow with the index because the runs are sorted and disjoint, so halving works. The
    // result is piece_total() when no piece ends after the offset.
    std::size_t low = 0;
    std::size_t high = piece_total();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (piece(middle).end <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

std::pair<EditorSpan, std::size_t> SpanStore::run_from(std::size_t index) const
{
    EditorSpan run = piece(index);
    for (++index; index < piece_total(); ++index) {
        const EditorSpan next = piece(index);
        if (next.start != run.end || next.style != run.style)
            break;
        run.end = next.end;
    }
    return {run, index};
}

std::vector<EditorSpan> SpanStore::touching(std::size_t start, std::size_t end) const
{
    std::vector<EditorSpan> out;
    // This may land inside a long run whose earlier pieces end before `start`, though the run has
    // to be given out whole.
    std::size_t index = first_piece_ending_after(start);
    // Back to the first piece of its run.
    while (index > 0 && index < piece_total()) {
        const EditorSpan before = piece(index - 1);
        const EditorSpan first = piece(index);
        if (before.end != first.start || before.style != first.style)
            break;
        --index;
    }
    while (index < piece_total() && piece(index).start < end) {
        const auto [run, next] = run_from(index);
        out.push_back(run);
        index = next;
    }
    return out;
}

std::vector<EditorSpan> SpanStore::all() const
{
    std::vector<EditorSpan> out;
    // An upper bound, as joining pieces can only shorten the result.
    out.reserve(piece_total());
    for (std::size_t index = 0; index < piece_total();) {
        const auto [run, next] = run_from(index);
        out.push_back(run);
        index = next;
    }
    return out;
}

} // namespace scrivlet
