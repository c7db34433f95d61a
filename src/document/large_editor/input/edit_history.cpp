// The widget's side of edits and undo/redo; the session runs them.
#include "src/document/large_editor/large_editor.h"

#include <fmt/format.h>

#include "engine/errors.h"
#include "src/document/error_texts/error_texts.h"

namespace scrivlet::large_editor {

namespace {

// Gives words for whichever error the variant holds; each alternative needs its own
// error_texts::text overload for this to compile.
std::string failure_text(const EditFailure& failure)
{
    return std::visit([](const auto& error) { return error_texts::text(error); }, failure);
}

} // namespace

// Traces the state before the edit, then lets the session run it and committed() show the result.
Status LargeEditor::apply_edit(
    const std::vector<EditRange>& ranges, std::string_view text, std::optional<Selection> caret_hint)
{
    engine_trace(fmt::format("transact enter version={} ranges={} text_len={} others={} ime={}",
        session_.text().document().revision(), ranges.size(), text.size(), session_.model().extra_selections().size(),
        session_.composition().active()));
    return committed(session_.apply_edit(ranges, text, caret_hint));
}

// The common end of edits from typing, deletion and composition. A failure goes back as words with
// the rows and message untouched, so the caller decides how to show it.
Status LargeEditor::committed(const EditResult& result)
{
    if (!result)
        return tl::unexpected(failure_text(result.error()));
    viewport_.clear();
    clear_message();
    if (result->text_changed) {
        engine_trace(fmt::format(
            "transact commit version={} undo_len={}", session_.text().version(), session_.model().undo_stack().size()));
        // A visible bar searches again unless the session already carried the bulk state along
        // with this edit.
        if (session_.bulk_bar().visible() && !result->bulk_followed)
            bulk_.restart_search(true);
        emit changed();
    }
    // The edit itself stands; only the caret could not be placed. This comes after clear_message,
    // which would otherwise wipe it.
    if (result->snap_failure)
        editor_message_ = "编辑已完成，但无法校准光标：" + error_texts::text(*result->snap_failure);
    tell_input(true);
    notify();
    return {};
}

// Steps the history back or forward. An empty step means there was nothing left to undo or redo
// and ends without a redraw.
Status LargeEditor::undo_redo(bool undo)
{
    // A reference, so the trace after the step prints the new stack sizes.
    const EditModel& model = session_.model();
    engine_trace(
        fmt::format("history back={} undo_len={} redo_len={} version={} state_id={}", undo, model.undo_stack().size(),
            model.redo_stack().size(), session_.text().document().revision(), session_.text().version()));
    auto stepped = session_.step_history(undo);
    if (!stepped) {
        // A storage failure is shown in place; a history out of step fails the key.
        if (stepped.error().code == EditErrorCode::HistoryOutOfStep)
            return tl::unexpected(error_texts::text(stepped.error()));
        show_message(error_texts::text(stepped.error()));
        return {};
    }
    if (!*stepped)
        return {};
    engine_trace(fmt::format("history restored id={} undo_len={} version={}", session_.text().version(),
        model.undo_stack().size(), session_.text().document().revision()));
    if (session_.bulk_bar().visible())
        bulk_.restart_search(true);
    viewport_.clear();
    clear_message();
    tell_input(true);
    emit changed();
    notify();
    return {};
}

} // namespace scrivlet::large_editor
