#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "engine/storage/engine_document.h"
#include "src/text/large_edit/edit_error.h"
#include "src/text/large_edit/selection.h"

namespace scrivlet::large_editor {

using EditStatus = tl::expected<void, EditError>;

// Snaps an offset to the grapheme boundary at or after it (forward) or at or
// before it; fails where the boundary cannot be known.
using SnapBoundary = std::function<tl::expected<std::uint64_t, EditError>(std::uint64_t offset, bool forward)>;

struct LargeEditorHistoryEntry {
    SelectionSnapshot before;
    SelectionSnapshot after;
    std::uint64_t version_before = 0;
    std::uint64_t version_after = 0;
    // Engine steps behind this entry: merged typing covers several.
    std::uint64_t engine_steps = 1;
};

// What an edit leaves behind, worked out before the engine runs so that a
// refusal changes nothing.
struct EditPlan {
    SelectionSnapshot before;
    Selection primary;
    std::vector<Selection> extras;
    // Plain typing at carets, which may join the previous history entry.
    bool merge_eligible = false;
};

// What the storage applies for sorted ranges that all receive `text`: back to
// front, so that each edit's offsets still hold, and without the ranges
// that neither remove nor insert anything.
std::vector<engine::TextEdit> engine_edits(const std::vector<EditRange>& ranges, std::string_view text);

// Refuses ranges whose ends do not sit on grapheme boundaries.
EditStatus check_edit_alignment(const std::vector<EditRange>& ranges, const SnapBoundary& snap);

// Moves every selection onto boundaries: a range outward with its direction
// kept, a caret forward. A selection that cannot be snapped keeps its offsets;
// the last such failure is returned.
EditStatus snap_selections(Selection& primary, std::vector<Selection>& extras, const SnapBoundary& snap);

// The selections, the caret's drawing and scrolling state, and the undo
// history of one large document. Offsets are bytes; the owner applies the
// text changes and keeps the content version.
class EditModel {
public:
    static constexpr std::size_t max_selections = 256;
    static constexpr std::uint64_t transaction_limit = 1024 * 1024;

    // A document replayed from a recovery point starts with one entry that
    // undoes the replay back to version 0.
    EditModel(std::uint64_t version, bool replayed);

    // Selections.
    std::uint64_t anchor() const { return anchor_; }
    std::uint64_t head() const { return head_; }
    Selection primary() const { return {anchor_, head_}; }
    const std::vector<Selection>& extra_selections() const { return extras_; }
    std::optional<float> preferred_x() const { return preferred_x_; }
    void set_preferred_x(std::optional<float> x) { preferred_x_ = x; }
    // 1 while the caret is drawn at the end of the earlier of two rows that share its offset.
    std::uint8_t row_end_affinity() const { return row_end_affinity_; }
    void set_row_end_affinity(std::uint8_t affinity) { row_end_affinity_ = affinity; }
    // The offset whose row holds the caret.
    std::uint64_t caret_row_offset() const { return head_ >= row_end_affinity_ ? head_ - row_end_affinity_ : 0; }
    // The next layout scrolls the caret into view.
    bool follow_cursor() const { return follow_cursor_; }
    void set_follow_cursor(bool follow) { follow_cursor_ = follow; }

    void set_selections(Selection primary, std::vector<Selection> extras);
    // Sets the primary selection only; the caller handles affinity and scrolling.
    void set_primary(Selection primary);
    // The caret moves (and the anchor too unless extending); typing stops merging.
    void move_caret(std::uint64_t offset, bool extend);
    // The text or its layout changed: drawing hints no longer hold.
    void reset_layout_state();
    // Whether there were extra selections to drop.
    bool clear_extra_selections();
    // Keeps the primary as an extra selection so a caret can be placed at
    // `offset`; false when the primary already is that caret.
    tl::expected<bool, EditError> add_caret(std::uint64_t offset);
    SelectionSnapshot snapshot() const;
    void restore(const SelectionSnapshot& snapshot);

    // Edits. `ranges` are sorted and disjoint, with one primary; every range
    // receives `text`.
    tl::expected<EditPlan, EditError> plan_edit(
        const std::vector<EditRange>& ranges, std::string_view text, std::uint64_t document_length) const;
    // Enters a committed edit in the history, joining plain typing onto the
    // entry it continues; drops carets that collapsed onto others.
    void record_edit(EditPlan& plan, std::uint64_t version_before, std::uint64_t version_after);
    // Takes the plan's selections as the current ones.
    void install(const EditPlan& plan);
    // A whole-document replacement: one entry, carets back at the start.
    void record_replacement(std::uint64_t version_before, std::uint64_t version_after);
    void end_typing_merge() { merge_typing_ = false; }

    // History.
    const std::vector<LargeEditorHistoryEntry>& undo_stack() const { return undo_stack_; }
    const std::vector<LargeEditorHistoryEntry>& redo_stack() const { return redo_stack_; }
    // Engine steps the next undo (or redo) takes; none when there is nothing to take.
    std::optional<std::uint64_t> history_steps(bool undo) const;
    // Moves the newest entry to the other stack, restores the selections it
    // recorded and returns the version it restores.
    std::uint64_t step_history(bool undo);

private:
    std::uint64_t anchor_ = 0;
    std::uint64_t head_ = 0;
    std::vector<Selection> extras_;
    std::optional<float> preferred_x_;
    std::uint8_t row_end_affinity_ = 0;
    bool follow_cursor_ = true;

    std::vector<LargeEditorHistoryEntry> undo_stack_;
    std::vector<LargeEditorHistoryEntry> redo_stack_;
    bool merge_typing_ = false;
};

} // namespace scrivlet::large_editor
