#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <tl/expected.hpp>

#include "src/text/large_edit/edit_model.h"
#include "src/text/large_edit/page_cache.h"
#include "src/text/large_edit/selection.h"

namespace scrivlet::large_editor {

// Where a caret movement lands; `row_end_affinity` as in EditModel.
struct CaretTarget {
    std::uint64_t offset = 0;
    std::uint8_t row_end_affinity = 0;
    bool operator==(const CaretTarget&) const = default;
};

// 1 when `offset` ends a row that wraps into the next one with no break
// between them, so the caret is drawn at the end of the earlier row.
std::uint8_t row_end_affinity(
    std::uint64_t row_start, std::uint64_t content_end, std::uint64_t next_start, std::uint64_t offset);

// Left or right: a selection collapses to that edge unless extended; a
// caret steps over one grapheme cluster.
tl::expected<CaretTarget, EditError> horizontal_target(PageCache& pages, Selection primary, bool right, bool extend);

// Home or End of the row that holds `row_offset`.
tl::expected<CaretTarget, EditError> row_edge_target(PageCache& pages, std::uint64_t row_offset, bool end);

// The start of the row `rows` rows before (negative) or after the one that
// holds `offset`; a step of at most 256 rows, stopping at the text's ends.
tl::expected<std::uint64_t, EditError> offset_by_rows(
    PageCache& pages, std::uint64_t offset, std::int64_t rows, std::uint64_t visible_length);

// One row of text as the view lays it out: its offsets, the x of an offset
// and the offset nearest an x, both relative to the row's start.
struct RowGeometry {
    std::uint64_t start = 0;
    std::uint64_t content_end = 0;
    std::uint64_t next_start = 0;
    std::function<float(std::uint64_t offset)> x_of;
    std::function<std::uint64_t(float x)> offset_at_x;
};

// Lays out the row that holds an offset.
using RowShaper = std::function<tl::expected<RowGeometry, EditError>(std::uint64_t offset)>;

// Up or down by `rows`: the caret keeps the x it had when it started moving
// vertically, which `model` remembers as its preferred x, and lands on the
// boundary nearest that x in the target row.
tl::expected<CaretTarget, EditError> vertical_target(
    PageCache& pages, EditModel& model, const RowShaper& shape, std::int64_t rows, std::uint64_t visible_length);

// What Backspace (or Delete) removes: every selection, or the cluster before
// (or after) every caret; sorted and merged.
tl::expected<std::vector<EditRange>, EditError> deletion_ranges(
    PageCache& pages, Selection primary, const std::vector<Selection>& extras, bool forward);

} // namespace scrivlet::large_editor
