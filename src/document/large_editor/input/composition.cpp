// Input-method composition: marked text kept outside the document until commit.
#include "src/document/large_editor/large_editor.h"

#include <fmt/format.h>

namespace scrivlet::large_editor {

namespace {

// Trace form of a range: {3, 5} gives "Some(3..5)", no range gives "None".
std::string range_text(const std::optional<Utf16Range>& range)
{
    return range ? fmt::format("Some({}..{})", range->first, range->second) : std::string("None");
}

} // namespace

// Drops the marked text without telling the input method. The rows are cleared only if there was a
// composition, since they were shaped with the marked text in them.
void LargeEditor::drop_composition()
{
    if (session_.drop_composition())
        viewport_.clear();
}

void LargeEditor::cancel_composition()
{
    session_.model().end_typing_merge();
    drop_composition();
}

// Sets or updates the marked text; the document itself is not edited. An empty text means the
// composition is over and is cancelled.
void LargeEditor::replace_and_mark(
    std::optional<Utf16Range> range, std::string_view text, std::optional<Utf16Range> selected)
{
    engine_trace(fmt::format("replace_and_mark range={} text_len={} sel={} ime={}", range_text(range), text.size(),
        range_text(selected), session_.composition().active()));
    if (text.empty()) {
        cancel_composition();
        tell_input(true);
        notify();
        return;
    }
    const Status outcome = in_words(session_.mark(range, text, selected));
    if (outcome) {
        viewport_.clear();
        tell_input(true);
        notify();
    }
    // Does nothing on success; on failure it drops the composition and shows the reason.
    report_edit_result(outcome);
}

// Inserts committed text, or replaces a range with it; an empty text with a range deletes that
// range. The caller must show a returned failure, as committed() only passes it on.
Status LargeEditor::replace_text_in_range(std::optional<Utf16Range> range, std::string_view text)
{
    engine_trace(fmt::format("replace_text_in_range range={} text_len={} ime={}", range_text(range), text.size(),
        session_.composition().active()));
    // Nothing to insert, replace or commit: only the typing merge ends, so later typing starts its
    // own undo step.
    if (text.empty() && !range && !session_.composition().active()) {
        session_.model().end_typing_merge();
        tell_input(true);
        notify();
        return {};
    }
    // Read before the edit, which may end the composition.
    const bool composing = session_.composition().active();
    const EditResult result = session_.replace_text(range, text);
    // A composition committed here redraws even when its edit fails.
    if (composing && !session_.composition().active()) {
        viewport_.clear();
        // On success committed() tells the input method; on failure it returns early, so it is
        // told here.
        if (!result)
            tell_input(true);
    }
    return committed(result);
}

void LargeEditor::select_utf16_range(Utf16Range range)
{
    if (!session_.select_input_range(range))
        return;
    // Only the selection moved, so the input method need not read the text again.
    tell_input(false);
    notify();
}

// Commits the marked text with the caret placed by the given anchor and head. Without a
// composition it succeeds and changes nothing.
Status LargeEditor::finish_composition(std::uint64_t caret_anchor, std::uint64_t caret_head)
{
    const auto& marked = session_.composition().marked();
    if (!marked) {
        engine_trace("finish: no composition");
        return {};
    }
    engine_trace(fmt::format(
        "finish commit text_len={} others={}", marked->text.size(), session_.model().extra_selections().size()));
    // Cleared before the commit because committed() clears the rows only on success, and a failed
    // commit must redraw too.
    viewport_.clear();
    const EditResult result = session_.finish_composition(caret_anchor, caret_head);
    if (!result)
        tell_input(true);
    return committed(result);
}

void LargeEditor::abandon_composition()
{
    // Read before the cancel, which makes the composition inactive. The signal goes out only for a
    // composition that was really open in a focused editor.
    const bool was_composing = session_.composition().active();
    cancel_composition();
    tell_input(true);
    if (was_composing && focused_)
        emit composition_abandoned();
}

void LargeEditor::report_edit_result(const Status& outcome)
{
    if (outcome)
        return;
    // abandon_composition does not redraw; the notify inside show_message covers both steps.
    abandon_composition();
    show_message(outcome.error());
}

// Called after focused_ has turned false, so the input method is not told of the dropped
// composition from here.
void LargeEditor::on_focus_lost()
{
    session_.model().end_typing_merge();
    drop_composition();
    notify();
}

} // namespace scrivlet::large_editor
