/*
 * Keeps the selections and the undo history of the editor, and plans edits without touching the
 * text. An edit goes from check_edit_alignment and plan_edit, which can refuse it, to
 * engine_edits, which lists the changes for the storage, then to record_edit and install, which
 * take over history and carets. Each history entry pairs the selections and versions on both sides
 * with the number of storage steps it spans, so that the editor's history and the storage's move
 * together. Ranges are expected in ascending order throughout.
 */
#include "src/text/large_edit/edit_model.h"

#include <algorithm>

namespace scrivlet::large_editor {

namespace {

// Typing joins the previous undo entry only for pure insertions: replacing selected text, or
// inserting a tab or line break, gets an entry of its own.
bool merge_eligible(const std::vector<EditRange>& ranges, std::string_view text)
{
    if (text.empty() || text.find_first_of("\t\n\r") != std::string_view::npos)
        return false;
    return std::all_of(ranges.begin(), ranges.end(), [](const EditRange& range) { return range.start == range.end; });
}

EditStatus snap_selection(Selection& selection, const SnapBoundary& snap)
{
    if (selection.anchor == selection.head) {
        auto at = snap(selection.head, true);
        if (!at)
            return tl::unexpected(at.error());
        selection = {*at, *at};
        return {};
    }
    // The direction is noted first because snapping works on start and end. A selection made
    // backwards keeps its head at the lower offset.
    const bool forward = selection.head >= selection.anchor;
    auto start = snap(selection.start(), false);
    if (!start)
        return tl::unexpected(start.error());
    auto end = snap(selection.end(), true);
    if (!end)
        return tl::unexpected(end.error());
    selection = forward ? Selection{*start, *end} : Selection{*end, *start};
    return {};
}

} // namespace

std::vector<engine::TextEdit> engine_edits(const std::vector<EditRange>& ranges, std::string_view text)
{
    std::vector<engine::TextEdit> edits;
    // All ranges use offsets of the text before the edit. Listing them back to front lets them be
    // applied in turn: changing 10 to 12 first leaves 2 to 4 where it was.
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        // Deleting nothing at a bare caret would be an edit without effect.
        if (text.empty() && range->start == range->end)
            continue;
        edits.push_back({range->start, range->end, text});
    }
    return edits;
}

EditStatus check_edit_alignment(const std::vector<EditRange>& ranges, const SnapBoundary& snap)
{
    // Ends off a boundary are refused here, not moved, since an edit there would split a grapheme
    // cluster.
    for (const EditRange& range : ranges) {
        if (range.start == range.end) {
            auto snapped = snap(range.start, true);
            if (!snapped)
                return tl::unexpected(snapped.error());
            if (*snapped != range.start)
                return tl::unexpected(EditError{EditErrorCode::Misaligned});
            continue;
        }
        auto start = snap(range.start, false);
        if (!start)
            return tl::unexpected(start.error());
        auto end = snap(range.end, true);
        if (!end)
            return tl::unexpected(end.error());
        if (*start != range.start || *end != range.end)
            return tl::unexpected(EditError{EditErrorCode::Misaligned});
    }
    return {};
}

EditStatus snap_selections(Selection& primary, std::vector<Selection>& extras, const SnapBoundary& snap)
{
    EditStatus outcome = snap_selection(primary, snap);
    // A failure doesn't stop the loop, so the remaining selections are still snapped; the last
    // failure is the one returned.
    for (Selection& extra : extras) {
        if (auto snapped = snap_selection(extra, snap); !snapped)
            outcome = snapped;
    }
    return outcome;
}

EditModel::EditModel(std::uint64_t version, bool replayed)
{
    // A replayed document starts with one undoable step, from version 0 to the given version.
    if (replayed)
        undo_stack_.push_back({SelectionSnapshot{}, SelectionSnapshot{}, 0, version, 1});
}

void EditModel::set_selections(Selection primary, std::vector<Selection> extras)
{
    anchor_ = primary.anchor;
    head_ = primary.head;
    extras_ = std::move(extras);
    row_end_affinity_ = 0;
    follow_cursor_ = true;
}

void EditModel::set_primary(Selection primary)
{
    anchor_ = primary.anchor;
    head_ = primary.head;
}

void EditModel::move_caret(std::uint64_t offset, bool extend)
{
    row_end_affinity_ = 0;
    // Moving the caret ends the typing run, so the next insertion starts a new undo entry.
    merge_typing_ = false;
    head_ = offset;
    if (!extend)
        anchor_ = offset;
    follow_cursor_ = true;
}

void EditModel::reset_layout_state()
{
    row_end_affinity_ = 0;
    follow_cursor_ = true;
    preferred_x_.reset();
}

bool EditModel::clear_extra_selections()
{
    const bool had = !extras_.empty();
    extras_.clear();
    return had;
}

// Makes room for a new caret by placing the present primary among the extras. anchor_ and head_
// stay as they are, so the caller still has to move the primary to the offset.
tl::expected<bool, EditError> EditModel::add_caret(std::uint64_t offset)
{
    if (anchor_ == head_ && head_ == offset)
        return false;
    // An extra caret already at this offset goes first, so that it isn't doubled and doesn't count
    // towards the limit.
    std::erase_if(extras_, [&](const Selection& s) { return s.anchor == offset && s.head == offset; });
    if (extras_.size() + 1 >= max_selections)
        return tl::unexpected(EditError{EditErrorCode::TooManySelections});
    extras_.push_back({anchor_, head_});
    return true;
}

SelectionSnapshot EditModel::snapshot() const
{
    return {extras_, anchor_, head_};
}

void EditModel::restore(const SelectionSnapshot& snapshot)
{
    extras_ = snapshot.extra_selections;
    anchor_ = snapshot.anchor;
    head_ = snapshot.head;
    row_end_affinity_ = 0;
}

tl::expected<EditPlan, EditError> EditModel::plan_edit(
    const std::vector<EditRange>& ranges, std::string_view text, std::uint64_t document_length) const
{
    EditPlan plan;
    plan.merge_eligible = merge_eligible(ranges, text);
    plan.before = snapshot();
    std::uint64_t inserted = 0;
    std::uint64_t deleted = 0;
    for (const EditRange& range : ranges) {
        // The order check comes before the subtraction below, which would wrap around for a
        // reversed range.
        if (range.end > document_length || range.start > range.end)
            return tl::unexpected(EditError{EditErrorCode::InvalidRange});
        // The limit holds for the sums over all ranges, with inserted and deleted bytes counted
        // apart.
        if (inserted + text.size() > transaction_limit || deleted + (range.end - range.start) > transaction_limit)
            return tl::unexpected(EditError{EditErrorCode::TransactionTooLarge});
        inserted += text.size();
        // Earlier ranges have shifted this one by what they inserted and deleted.
        const std::uint64_t caret = range.start - deleted + inserted;
        deleted += range.end - range.start;
        if (range.primary)
            plan.primary = {caret, caret};
        else
            plan.extras.push_back({caret, caret});
    }
    return plan;
}

void EditModel::record_edit(EditPlan& plan, std::uint64_t version_before, std::uint64_t version_after)
{
    // Carets can meet after a deletion: removing 2 to 4 and 4 to 6 leaves both at 2. The extras
    // are in ascending order, so equal ones are neighbours and unique finds them all.
    std::erase(plan.extras, plan.primary);
    plan.extras.erase(std::unique(plan.extras.begin(), plan.extras.end()), plan.extras.end());
    SelectionSnapshot after{plan.extras, plan.primary.anchor, plan.primary.head};
    // The selections must be just as the last entry left them; otherwise the typing went on
    // somewhere else and needs its own entry.
    if (plan.merge_eligible && merge_typing_ && !undo_stack_.empty() && undo_stack_.back().after == plan.before) {
        LargeEditorHistoryEntry& last = undo_stack_.back();
        // before and version_before stay, so one undo returns to the start of the run.
        // engine_steps grows because the storage still holds each edit as a separate step.
        last.after = std::move(after);
        last.version_after = version_after;
        ++last.engine_steps;
    } else {
        undo_stack_.push_back({plan.before, std::move(after), version_before, version_after, 1});
    }
    merge_typing_ = plan.merge_eligible;
    // A new edit leaves the undone branch, whose versions no longer follow from the present text.
    redo_stack_.clear();
}

// record_edit drops duplicate carets from the plan itself, so installing after it gives the same
// carets as the history entry.
void EditModel::install(const EditPlan& plan)
{
    extras_ = plan.extras;
    anchor_ = plan.primary.anchor;
    head_ = plan.primary.head;
    row_end_affinity_ = 0;
}

void EditModel::record_replacement(std::uint64_t version_before, std::uint64_t version_after)
{
    // The snapshot has to be taken before the selections are cleared below, or undo would bring
    // back a caret at 0.
    undo_stack_.push_back({snapshot(), SelectionSnapshot{}, version_before, version_after, 1});
    redo_stack_.clear();
    extras_.clear();
    anchor_ = head_ = 0;
    merge_typing_ = false;
}

// Tells how many steps the storage must take for the next undo or redo; an empty result means
// there is none.
std::optional<std::uint64_t> EditModel::history_steps(bool undo) const
{
    const auto& source = undo ? undo_stack_ : redo_stack_;
    if (source.empty())
        return std::nullopt;
    return source.back().engine_steps;
}

std::uint64_t EditModel::step_history(bool undo)
{
    auto& source = undo ? undo_stack_ : redo_stack_;
    auto& target = undo ? redo_stack_ : undo_stack_;
    // The source stack must not be empty, which history_steps tells beforehand. The entry moves
    // whole to the other stack, so the opposite step can use it again.
    target.push_back(std::move(source.back()));
    source.pop_back();
    const LargeEditorHistoryEntry& entry = target.back();
    restore(undo ? entry.before : entry.after);
    return undo ? entry.version_before : entry.version_after;
}

} // namespace scrivlet::large_editor
