// Pointer input, cursor movement, keys and the clipboard.
#include "src/document/large_editor/large_editor.h"

#include <cmath>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <fmt/format.h>

namespace scrivlet::large_editor {

// Places the caret for a press, or extends the selection to it. A press that hits no row changes
// nothing, and does not end a composition either.
void LargeEditor::on_mouse_down(QPointF position, bool alt, bool shift)
{
    const std::optional<RowHit> hit = viewport_.hit(position);
    if (!hit)
        return;
    std::uint64_t offset = hit->offset;
    std::uint8_t affinity = hit->row_end_affinity;
    // During a composition the hit counts in the text as shown, marked text included. The offset
    // has to be mapped to the document while the composition still exists, so abandoning it comes
    // last. The affinity described the old rows and is dropped.
    if (session_.composition().active()) {
        affinity = 0;
        offset = session_.composition().to_document(offset);
        abandon_composition();
    }
    auto target = session_.press_target(offset, alt, shift);
    if (!target) {
        show_message(error_texts::text(target.error()));
        return;
    }
    // An empty target is a success with no caret to move, unlike the error above.
    if (!*target)
        return;
    // Alt wins over Shift: a press with both does not extend.
    move_cursor_to(**target, shift && !alt);
    // Set after the move, as in the other movement methods here, so that the hit's own value is
    // the one that stays.
    session_.model().set_row_end_affinity(affinity);
}

// Drags the head of the selection to the pointer. It stops during a composition, when hit offsets
// count in the shown text and not in the document.
void LargeEditor::on_mouse_move(QPointF position, bool left_button)
{
    if (!left_button || !focused_ || session_.composition().active())
        return;
    const std::optional<RowHit> hit = viewport_.hit(position);
    if (!hit)
        return;
    session_.model().set_preferred_x(std::nullopt);
    auto snapped = session_.pages().snap(hit->offset, false);
    if (!snapped) {
        show_message(error_texts::text(snapped.error()));
        return;
    }
    move_cursor_to(*snapped, true);
    session_.model().set_row_end_affinity(hit->row_end_affinity);
}

void LargeEditor::on_scroll_wheel(QPointF pixel_delta)
{
    // A failed scroll only stores its message; the notify below makes both outcomes visible.
    if (auto scrolled = viewport_.scroll_by(pixel_delta); !scrolled)
        editor_message_ = error_texts::text(scrolled.error());
    notify();
}

// Common end of the horizontal and row edge moves. The preferred x is dropped even when the target
// is an error, so the next vertical move does not aim at an old column.
void LargeEditor::move_to(const tl::expected<CaretTarget, EditError>& target, bool extend)
{
    session_.model().set_preferred_x(std::nullopt);
    if (!target) {
        show_message(error_texts::text(target.error()));
        return;
    }
    move_cursor_to(target->offset, extend);
    session_.model().set_row_end_affinity(target->row_end_affinity);
}

void LargeEditor::move_vertically(std::int64_t rows, bool extend)
{
    const RowShaper shape = [this](std::uint64_t offset) -> tl::expected<RowGeometry, EditError> {
        auto row = viewport_.shape_row(offset);
        if (!row)
            return tl::unexpected(std::move(row.error()));
        // Shared by the two lambdas below, which keep the row alive for as long as the geometry is
        // used, after this call has returned.
        auto shaped = std::make_shared<const ShapedRow>(std::move(*row));
        return RowGeometry{shaped->start, shaped->content_end, shaped->next_start,
            [shaped](std::uint64_t offset) { return shaped->x_of(offset); },
            [shaped](float x) { return shaped->offset_at_x(x); }};
    };
    EditModel& model = session_.model();
    auto target = vertical_target(
        session_.pages(), model, shape, rows, session_.composition().shown_length(session_.text().document()));
    if (!target) {
        show_message(error_texts::text(target.error()));
        return;
    }
    // Read after vertical_target, which is handed the model, and put back after the move. A run of
    // Up and Down keys then keeps aiming at one column, even across shorter rows.
    const std::optional<float> kept = model.preferred_x();
    move_cursor_to(target->offset, extend);
    model.set_preferred_x(kept);
    model.set_row_end_affinity(target->row_end_affinity);
}

void LargeEditor::select_all()
{
    session_.model().clear_extra_selections();
    // The anchor is set to 0 here, and the extending move below then brings the head to the end of
    // the document.
    session_.model().set_primary({0, session_.text().document().length()});
    move_cursor_to(session_.text().document().length(), true);
}

Status LargeEditor::insert_line_break_or_tab(bool tab)
{
    if (tab)
        return replace_text_in_range(std::nullopt, "\t");
    // The line break comes from the session and is not a fixed character; looking it up can fail,
    // and then nothing is inserted.
    auto line_break = session_.line_break();
    if (!line_break)
        return tl::unexpected(error_texts::text(line_break.error()));
    return replace_text_in_range(std::nullopt, *line_break);
}

Status LargeEditor::copy_selection_text(bool cut)
{
    const Selection primary = session_.model().primary();
    // One merged list serves both the copy and the cut, so exactly the copied ranges are removed.
    const auto ranges = merge_selection_ranges(session_.model().extra_selections(), primary.start(), primary.end());
    auto collected = session_.text().copy_text(ranges);
    if (!collected)
        return tl::unexpected(error_texts::text(collected.error()));
    // With nothing selected this succeeds, leaves the clipboard as it was and cuts nothing.
    if (collected->empty())
        return {};
    const QString text = QString::fromUtf8(collected->data(), static_cast<qsizetype>(collected->size()));
    if (cut) {
        // The edit goes before the clipboard: a refused cut returns here with the old clipboard
        // content still in place.
        if (auto edited = apply_edit(ranges, {}); !edited)
            return edited;
    }
    QGuiApplication::clipboard()->setText(text);
    return {};
}

void LargeEditor::paste()
{
    // Comes before the clipboard is looked at, so a typing run ends even when there is nothing to
    // paste.
    session_.model().end_typing_merge();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    const std::string text = data->text().toStdString();
    if (text.empty())
        return;
    report_edit_result(replace_text_in_range(std::nullopt, text));
}

// Returns true when the key is used up. On false LargeEditorWidget goes on to insert printable
// text or passes the event to QWidget, so a handled key must not return false.
bool LargeEditor::on_key_down(const KeyInput& key)
{
    const KeyCommand command = key_command(key, session_.composition().active());
    const bool extend = key.shift;
    const auto page_rows = [this] {
        // A page keeps one row in common with the last: 30 rows move by 29. The cast to signed
        // comes before the subtraction, so no rows give -1, raised to 1, and not a huge unsigned
        // number.
        return std::max<std::int64_t>(static_cast<std::int64_t>(viewport_.rows().size()) - 1, 1);
    };
    Status outcome;
    switch (command) {
    case KeyCommand::None: return false;
    case KeyCommand::Ignored:
        engine_trace(fmt::format("key ignored key={} alt={} ctrl={} platform={} shift={}", key.key, key.alt, key.ctrl,
            key.platform, key.shift));
        return false;
    case KeyCommand::EndComposition:
        engine_trace(fmt::format("key {} ends the composition", key.key));
        // The key does nothing beyond this: an arrow that ends a composition, for instance, does
        // not also move the caret.
        abandon_composition();
        notify();
        return true;
    case KeyCommand::SelectAll: select_all(); break;
    case KeyCommand::Copy: outcome = copy_selection_text(false); break;
    case KeyCommand::Cut: outcome = copy_selection_text(true); break;
    case KeyCommand::Paste: paste(); break;
    case KeyCommand::Undo: outcome = undo_redo(true); break;
    case KeyCommand::Redo: outcome = undo_redo(false); break;
    case KeyCommand::DocumentStart:
    case KeyCommand::DocumentEnd:
        session_.model().set_preferred_x(std::nullopt);
        move_cursor_to(command == KeyCommand::DocumentStart ? 0 : session_.text().document().length(), extend);
        break;
    case KeyCommand::RowStart:
    case KeyCommand::RowEnd:
        // Starts from the caret's row offset and not from the bare head, since a head on a wrap
        // boundary could belong to either of two rows.
        move_to(row_edge_target(session_.pages(), session_.model().caret_row_offset(), command == KeyCommand::RowEnd),
            extend);
        break;
    case KeyCommand::Left:
    case KeyCommand::Right:
        move_to(horizontal_target(session_.pages(), session_.model().primary(), command == KeyCommand::Right, extend),
            extend);
        break;
    case KeyCommand::Up: move_vertically(-1, extend); break;
    case KeyCommand::Down: move_vertically(1, extend); break;
    case KeyCommand::PageUp: move_vertically(-page_rows(), extend); break;
    case KeyCommand::PageDown: move_vertically(page_rows(), extend); break;
    case KeyCommand::LineBreak: outcome = insert_line_break_or_tab(false); break;
    case KeyCommand::Tab: outcome = insert_line_break_or_tab(true); break;
    case KeyCommand::Backspace:
    case KeyCommand::Delete: {
        // Covers the primary and the extra selections, and the ranges go out in a single edit with
        // empty replacement text.
        auto ranges = deletion_ranges(session_.pages(), session_.model().primary(), session_.model().extra_selections(),
            command == KeyCommand::Delete);
        outcome = ranges ? apply_edit(*ranges, {}) : tl::unexpected(error_texts::text(ranges.error()));
        break;
    }
    case KeyCommand::Escape:
        // Escape closes one thing at a time: the bulk bar first, then the extra selections. With
        // neither to close it is reported as unused.
        if (bulk_.escape())
            return true;
        if (!session_.model().clear_extra_selections())
            return false;
        notify();
        break;
    }
    // Commands that set no outcome, such as the moves and paste, keep the default success and show
    // their own errors.
    if (!outcome)
        show_message(outcome.error());
    return true;
}

} // namespace scrivlet::large_editor
