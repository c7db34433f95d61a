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

SpanStore::SpanStore(const std::vector<EditorSpan>& spans)
{
    // The gap starts at the top, where the caret of a newly opened text is.
    gap_end_ = spare_room(spans.size());
    runs_.resize(gap_end_ + spans.size());
    auto out = runs_.begin() + static_cast<std::ptrdiff_t>(gap_end_);
    for (const EditorSpan& span : spans)
        *out++ = pack(span, 0);
}

SpanStore::Run SpanStore::pack(const EditorSpan& span, std::size_t shift)
{
    // Names come from one table, so the same name is mostly the same view.
    auto style = std::find_if(styles_.begin(), styles_.end(),
        [&](std::string_view known) { return known.data() == span.style.data() && known.size() == span.style.size(); });
    if (style == styles_.end())
        style = std::find(styles_.begin(), styles_.end(), span.style);
    if (style == styles_.end())
        style = styles_.insert(styles_.end(), span.style);
    return {span.start - shift, static_cast<std::uint32_t>(span.end - span.start),
        static_cast<std::uint32_t>(style - styles_.begin())};
}

EditorSpan SpanStore::unpack(const Run& run, std::size_t shift) const
{
    const std::size_t start = run.start + shift;
    return {start, start + run.length, styles_[run.style]};
}

void SpanStore::move_gap(std::size_t offset)
{
    while (gap_begin_ > 0) {
        const Run& run = runs_[gap_begin_ - 1];
        if (run.start + run.length <= offset)
            break;
        Run moved = run;
        moved.start -= shift_;
        runs_[--gap_end_] = moved;
        --gap_begin_;
    }
    while (gap_end_ < runs_.size()) {
        const Run& run = runs_[gap_end_];
        if (run.start + shift_ + run.length > offset)
            break;
        Run moved = run;
        moved.start += shift_;
        runs_[gap_begin_++] = moved;
        ++gap_end_;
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
    while (gap_end_ < runs_.size() && runs_[gap_end_].start + shift_ < old_end) {
        const EditorSpan span = unpack(runs_[gap_end_++], shift_);
        if (span.start < keep_before)
            head = EditorSpan{span.start, keep_before, span.style};
        // In the offsets after the edit.
        if (span.end > keep_after)
            tail = EditorSpan{keep_after - old_end + new_end, span.end - old_end + new_end, span.style};
    }
    shift_ += new_end - old_end;
    if (head || tail)
        make_room(2);
    if (head)
        runs_[gap_begin_++] = pack(*head, 0);
    if (tail)
        runs_[--gap_end_] = pack(*tail, shift_);
}

void SpanStore::replace(std::size_t start, std::size_t end, const std::vector<EditorSpan>& runs)
{
    move_gap(start);
    // The runs of the range and one neighbour on each side.
    std::vector<EditorSpan> window;
    if (gap_begin_ > 0)
        window.push_back(unpack(runs_[--gap_begin_], 0));
    while (gap_end_ < runs_.size() && runs_[gap_end_].start + shift_ < end)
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
    make_room(merged.size());
    for (const EditorSpan& span : merged)
        runs_[gap_begin_++] = pack(span, 0);
}

std::vector<EditorSpan> SpanStore::touching(std::size_t start, std::size_t end) const
{
    std::vector<EditorSpan> out;
    const auto gap = runs_.begin() + static_cast<std::ptrdiff_t>(gap_begin_);
    auto it = std::partition_point(runs_.begin(), gap, [&](const Run& run) { return run.start + run.length <= start; });
    for (; it != gap && it->start < end; ++it)
        out.push_back(unpack(*it, 0));
    auto later = std::partition_point(runs_.begin() + static_cast<std::ptrdiff_t>(gap_end_), runs_.end(),
        [&](const Run& run) { return run.start + shift_ + run.length <= start; });
    for (; later != runs_.end() && later->start + shift_ < end; ++later)
        out.push_back(unpack(*later, shift_));
    return out;
}

std::vector<EditorSpan> SpanStore::all() const
{
    std::vector<EditorSpan> out;
    out.reserve(runs_.size() - (gap_end_ - gap_begin_));
    for (std::size_t i = 0; i < gap_begin_; ++i)
        out.push_back(unpack(runs_[i], 0));
    for (std::size_t i = gap_end_; i < runs_.size(); ++i)
        out.push_back(unpack(runs_[i], shift_));
    return out;
}

} // namespace scrivlet
