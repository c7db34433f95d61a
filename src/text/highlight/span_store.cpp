#include "src/text/highlight/span_store.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace scrivlet {

SpanStore::SpanStore(std::vector<EditorSpan> spans) : after_(std::move(spans))
{
    // The gap starts at the top, where the caret of a newly opened text is.
    std::reverse(after_.begin(), after_.end());
    // Room for every run on either side, touched here, where the store is
    // made: moving the gap far into fresh pages would fault on each one.
    before_.assign(after_.size(), EditorSpan{});
    before_.clear();
}

EditorSpan SpanStore::stored(const EditorSpan& span) const
{
    return {span.start - shift_, span.end - shift_, span.style};
}

EditorSpan SpanStore::real(const EditorSpan& span) const
{
    return {span.start + shift_, span.end + shift_, span.style};
}

void SpanStore::move_gap(std::size_t offset)
{
    while (!before_.empty() && before_.back().end > offset) {
        after_.push_back(stored(before_.back()));
        before_.pop_back();
    }
    while (!after_.empty() && real(after_.back()).end <= offset) {
        before_.push_back(real(after_.back()));
        after_.pop_back();
    }
}

void SpanStore::edit(std::size_t start, std::size_t old_end, std::size_t new_end, std::size_t keep_before,
                     std::size_t keep_after)
{
    move_gap(start);
    std::optional<EditorSpan> tail;
    while (!after_.empty() && real(after_.back()).start < old_end) {
        const EditorSpan span = real(after_.back());
        after_.pop_back();
        if (span.start < keep_before)
            before_.push_back({span.start, keep_before, span.style});
        if (span.end > keep_after)
            tail = EditorSpan{keep_after, span.end, span.style};
    }
    if (tail)
        after_.push_back(stored(*tail));
    shift_ += new_end - old_end;
}

void SpanStore::replace(std::size_t start, std::size_t end, const std::vector<EditorSpan>& runs)
{
    move_gap(start);
    // The runs of the range and one neighbour on each side.
    std::vector<EditorSpan> window;
    if (!before_.empty()) {
        window.push_back(before_.back());
        before_.pop_back();
    }
    while (!after_.empty() && real(after_.back()).start < end) {
        window.push_back(real(after_.back()));
        after_.pop_back();
    }
    if (!after_.empty()) {
        window.push_back(real(after_.back()));
        after_.pop_back();
    }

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
    before_.insert(before_.end(), merged.begin(), merged.end());
}

std::vector<EditorSpan> SpanStore::touching(std::size_t start, std::size_t end) const
{
    std::vector<EditorSpan> out;
    auto it = std::partition_point(before_.begin(), before_.end(), [&](const EditorSpan& span) { return span.end <= start; });
    for (; it != before_.end() && it->start < end; ++it)
        out.push_back(*it);
    auto later = std::partition_point(after_.rbegin(), after_.rend(),
                                      [&](const EditorSpan& span) { return real(span).end <= start; });
    for (; later != after_.rend() && real(*later).start < end; ++later)
        out.push_back(real(*later));
    return out;
}

std::vector<EditorSpan> SpanStore::all() const
{
    std::vector<EditorSpan> out;
    out.reserve(before_.size() + after_.size());
    out = before_;
    for (auto it = after_.rbegin(); it != after_.rend(); ++it)
        out.push_back(real(*it));
    return out;
}

} // namespace scrivlet
