// The edit transaction over all selections, and undo/redo by version.
#include "src/document/large_editor/large_editor.h"

#include <fmt/format.h>

#include "engine/errors.h"
#include "src/document/error_texts/error_texts.h"

namespace scrivlet::large_editor {

namespace {

std::string engine_text(const engine::EngineError& error)
{
    return error_texts::text(error);
}

} // namespace

Status LargeEditor::apply_edit(
    const std::vector<EditRange>& ranges, std::string_view text, std::optional<Selection> caret_hint)
{
    if (auto page = cursor_page(); !page)
        return tl::unexpected(error_texts::text(page.error()));
    engine_trace(fmt::format("transact enter version={} ranges={} text_len={} others={} ime={}", document().revision(),
        ranges.size(), text.size(), model_.extra_selections().size(), composition_.active()));
    if (auto aligned = check_edit_alignment(ranges, pages_.snapper()); !aligned)
        return in_words(std::move(aligned));
    auto plan = model_.plan_edit(ranges, text, document().length());
    if (!plan)
        return tl::unexpected(error_texts::text(plan.error()));

    const std::uint64_t revision_before = document().revision();
    std::uint64_t revision = revision_before;
    if (const auto edits = engine_edits(ranges, text); !edits.empty()) {
        auto applied = document().apply_edits(edits);
        if (!applied)
            return tl::unexpected(engine_text(applied.error()));
        revision = *applied;
    }

    if (caret_hint)
        plan->primary = *caret_hint;
    invalidate_layout();
    clear_message();
    if (revision != revision_before) {
        model_.record_edit(*plan, text_.version(), revision);
        text_.show_version(revision);
        engine_trace(fmt::format(
            "transact commit version={} -> {} undo_len={}", revision_before, revision, model_.undo_stack().size()));
        if (bulk_.visible())
            restart_search();
        emit changed();
    }

    // Carets land on boundaries of the new text; a failure keeps the computed offsets.
    if (auto snapped = snap_selections(plan->primary, plan->extras, pages_.snapper()); !snapped)
        editor_message_ = "编辑已完成，但无法校准光标：" + error_texts::text(snapped.error());
    model_.install(*plan);
    tell_input(true);
    notify();
    return {};
}

Status LargeEditor::undo_redo(bool undo)
{
    model_.end_typing_merge();
    engine_trace(fmt::format("history back={} undo_len={} redo_len={} version={} state_id={}", undo,
        model_.undo_stack().size(), model_.redo_stack().size(), document().revision(), text_.version()));
    const std::optional<std::uint64_t> steps = model_.history_steps(undo);
    if (!steps)
        return {};
    if (auto stepped = text_.step_storage(*steps, undo); !stepped) {
        // A storage failure is shown in place; a history out of step fails the key.
        if (stepped.error().code == EditErrorCode::HistoryOutOfStep)
            return in_words(std::move(stepped));
        show_message(error_texts::text(stepped.error()));
        return {};
    }
    const std::uint64_t restored = model_.step_history(undo);
    engine_trace(fmt::format(
        "history restored id={} undo_len={} version={}", restored, model_.undo_stack().size(), document().revision()));
    text_.show_version(restored);
    if (bulk_.visible())
        restart_search();
    invalidate_layout();
    clear_message();
    tell_input(true);
    emit changed();
    notify();
    return {};
}

} // namespace scrivlet::large_editor
