/*
 * Works out where a caret lands and what a deletion removes, without moving the caret or changing
 * text. Offsets come from the page cache, which finds rows and cluster boundaries, and a failed
 * read is passed up as an EditError. Vertical movement combines the most: it shapes the caret's
 * row for an x, walks rows with offset_by_rows, shapes the target row and turns the x back into an
 * offset. Its one lasting effect is the preferred x stored in the model.
 */
#include "src/text/large_edit/caret_motion.h"

#include <algorithm>

namespace scrivlet::large_editor {

namespace {

// Each row walked costs a page lookup, so this bounds the work of one call: a request for 1000
// rows moves at most 256.
constexpr std::int64_t max_rows_per_step = 256;

} // namespace

std::uint8_t row_end_affinity(
    std::uint64_t row_start, std::uint64_t content_end, std::uint64_t next_start, std::uint64_t offset)
{
    // A row from 0 to 80 that wraps has content_end and next_start both 80, so offset 80 gives 1.
    // With a line break next_start is 81 and the result is 0. An empty row also gives 0, as its
    // start is not before the offset.
    return offset == content_end && content_end == next_start && row_start < offset ? 1 : 0;
}

tl::expected<CaretTarget, EditError> horizontal_target(PageCache& pages, Selection primary, bool right, bool extend)
{
    std::uint64_t target = 0;
    if (primary.anchor != primary.head && !extend) {
        // Collapsing takes the selection's edge itself and doesn't step a cluster beyond it.
        target = right ? primary.end() : primary.start();
    } else {
        auto stepped = pages.step_boundary(primary.head, right);
        if (!stepped)
            return tl::unexpected(stepped.error());
        target = *stepped;
    }
    auto snapped = pages.snap(target, right);
    if (!snapped)
        return tl::unexpected(snapped.error());
    return CaretTarget{*snapped, 0};
}

tl::expected<CaretTarget, EditError> row_edge_target(PageCache& pages, std::uint64_t row_offset, bool end)
{
    auto page = pages.page_at(row_offset);
    if (!page)
        return tl::unexpected(page.error());
    const PageLine& line = (*page)->line_at(row_offset);
    if (!end)
        return CaretTarget{(*page)->start + line.start, 0};
    // The line's offsets are relative to its page. row_end_affinity only compares them with each
    // other, so the page start is added just to the returned offset.
    return CaretTarget{(*page)->start + line.content_end,
        row_end_affinity(line.start, line.content_end, line.next_start, line.content_end)};
}

tl::expected<CaretTarget, EditError> vertical_target(
    PageCache& pages, EditModel& model, const RowShaper& shape, std::int64_t rows, std::uint64_t visible_length)
{
    const std::uint64_t from = model.caret_row_offset();
    auto row = shape(from);
    if (!row)
        return tl::unexpected(std::move(row.error()));
    // Only the first of a run of vertical moves measures the caret. Later ones reuse the stored x,
    // so passing through a short row doesn't pull the caret to the left for good.
    const float x = model.preferred_x().value_or(row->x_of(model.head()));
    model.set_preferred_x(x);
    auto target = offset_by_rows(pages, from, rows, visible_length);
    if (!target)
        return tl::unexpected(std::move(target.error()));
    auto target_row = shape(*target);
    if (!target_row)
        return tl::unexpected(std::move(target_row.error()));
    const std::uint64_t offset = target_row->offset_at_x(x);
    const std::uint8_t affinity =
        row_end_affinity(target_row->start, target_row->content_end, target_row->next_start, offset);
    auto snapped = pages.snap(offset, false);
    if (!snapped)
        return tl::unexpected(std::move(snapped.error()));
    return CaretTarget{*snapped, affinity};
}

tl::expected<std::uint64_t, EditError> offset_by_rows(
    PageCache& pages, std::uint64_t offset, std::int64_t rows, std::uint64_t visible_length)
{
    auto page = pages.page_at(offset);
    if (!page)
        return tl::unexpected(page.error());
    std::uint64_t c = (*page)->start + (*page)->line_at(offset).start;
    const std::int64_t steps = std::min<std::int64_t>(rows < 0 ? -rows : rows, max_rows_per_step);
    for (std::int64_t i = 0; i < steps; ++i) {
        if (rows < 0) {
            // The byte before a row's start belongs to the row above: from a row starting at 120,
            // looking up 119 gives that row's start. At 0 the caret stays at 0.
            const std::uint64_t d = c == 0 ? 0 : c - 1;
            auto at = pages.page_at(d);
            if (!at)
                return tl::unexpected(at.error());
            c = (*at)->start + (*at)->line_at(d).start;
            continue;
        }
        auto at = pages.page_at(c);
        if (!at)
            return tl::unexpected(at.error());
        const PageLine& line = (*at)->line_at(c);
        const std::uint64_t h = (*at)->start + line.next_start;
        // A last row without a break has nothing below it: for 100 to 130 in a text of 130 bytes
        // the walk stays at 100. If that row ends in a break, it moves on to 130, the empty row
        // after it.
        const bool no_break = line.content_end >= line.next_start;
        if (c >= h || (no_break && h >= visible_length))
            break;
        c = h;
    }
    return c;
}

tl::expected<std::vector<EditRange>, EditError> deletion_ranges(
    PageCache& pages, Selection primary, const std::vector<Selection>& extras, bool forward)
{
    std::vector<EditRange> ranges;
    auto add = [&](const Selection& selection, bool is_primary) -> tl::expected<void, EditError> {
        if (selection.anchor != selection.head) {
            auto snapped = pages.snap_range(selection.start(), selection.end());
            if (!snapped)
                return tl::unexpected(snapped.error());
            ranges.push_back({snapped->first, snapped->second, is_primary});
            return {};
        }
        // The caret is put on a boundary before stepping, so the range covers whole clusters.
        // Stepping back yields the smaller offset, hence the min and max below.
        auto at = pages.snap(selection.head, true);
        if (!at)
            return tl::unexpected(at.error());
        auto next = pages.step_boundary(*at, forward);
        if (!next)
            return tl::unexpected(next.error());
        ranges.push_back({std::min(*at, *next), std::max(*at, *next), is_primary});
        return {};
    };
    if (auto added = add(primary, true); !added)
        return tl::unexpected(added.error());
    for (const Selection& extra : extras) {
        if (auto added = add(extra, false); !added)
            return tl::unexpected(added.error());
    }
    // EditModel::plan_edit keeps running totals over the ranges, so it needs them in ascending
    // order and without overlap.
    return merge_edit_ranges(std::move(ranges));
}

} // namespace scrivlet::large_editor
