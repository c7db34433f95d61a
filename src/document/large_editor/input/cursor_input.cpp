/*
 * Turns pointer, wheel, clipboard and key input into caret moves, scrolls and edits on the editor.
 * Pointer positions become offsets through the viewport's rows, and keys become commands through
 * key_command, which also weighs whether a composition is open. Targets are worked out from the
 * session's pages first and applied through move_cursor_to, after which the row-end affinity is
 * set. Failures end up in the editor's message line. The preferred x is shared between moves:
 * vertical ones keep it, while horizontal moves and drags clear it.
 */
#include "src/document/large_editor/input/cursor_input.h"

#include <cmath>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <fmt/format.h>

#include "src/document/error_texts/error_texts.h"
#include "src/document/large_editor/large_editor.h"

namespace scrivlet::large_editor {

// Places the caret at the pressed spot; a press outside the rows does nothing. Shift extends the
// selection, but not together with Alt.
void CursorInput::on_mouse_down(QPointF position, bool alt, bool shift)
{
    const std::optional<RowHit> hit = editor_.viewport().hit(position);
    if (!hit)
        return;
    std::uint64_t offset = hit->offset;
    std::uint8_t affinity = hit->row_end_affinity;
    // The rows show the marked text, so the hit offset counts it. It has to be mapped to a
    // document offset while the composition still exists, and only then is the composition
    // dropped. The row-end affinity belonged to the old rows and is reset.
    if (editor_.session().composition().active()) {
        affinity = 0;
        offset = editor_.session().composition().to_document(offset);
        editor_.abandon_composition();
    }
    // Two layers: an error is shown as a message, while an empty target means the press leaves no
    // caret to move.
    auto target = editor_.session().press_target(offset, alt, shift);
    if (!target) {
        editor_.show_message(error_texts::text(target.error()));
        return;
    }
    if (!*target)
        return;
    editor_.move_cursor_to(**target, shift && !alt);
    // Set after the move, so that the pressed side of a row break stands whatever the move leaves
    // behind.
    editor_.session().model().set_row_end_affinity(affinity);
}

// Extends the selection while dragging. Moves without the left button, without focus or during a
// composition are ignored.
void CursorInput::on_mouse_move(QPointF position, bool left_button)
{
    if (!left_button || !editor_.has_focus() || editor_.session().composition().active())
        return;
    const std::optional<RowHit> hit = editor_.viewport().hit(position);
    if (!hit)
        return;
    editor_.session().model().set_preferred_x(std::nullopt);
    // The hit is snapped to a valid caret position first, which may need to read a page and so can
    // fail.
    auto snapped = editor_.session().pages().snap(hit->offset, false);
    if (!snapped) {
        editor_.show_message(error_texts::text(snapped.error()));
        return;
    }
    editor_.move_cursor_to(*snapped, true);
    editor_.session().model().set_row_end_affinity(hit->row_end_affinity);
}

void CursorInput::on_scroll_wheel(QPointF pixel_delta)
{
    if (auto scrolled = editor_.viewport().scroll_by(pixel_delta); !scrolled)
        editor_.show_message(error_texts::text(scrolled.error()));
    // Redraws on success too, where show_message has not done so.
    editor_.notify();
}

// Applies a computed target for the keys that move along a row. The preferred x is cleared first,
// so the next Up or Down starts from the new column.
void CursorInput::move_to(const tl::expected<CaretTarget, EditError>& target, bool extend)
{
    editor_.session().model().set_preferred_x(std::nullopt);
    if (!target) {
        editor_.show_message(error_texts::text(target.error()));
        return;
    }
    editor_.move_cursor_to(target->offset, extend);
    editor_.session().model().set_row_end_affinity(target->row_end_affinity);
}

// Moves by whole rows while aiming at the same x. For example, with a preferred x of 120, a row
// ending at 40 puts the caret at 40, and the next long row puts it back at 120.
void CursorInput::move_vertically(std::int64_t rows, bool extend)
{
    const RowShaper shape = [this](std::uint64_t offset) -> tl::expected<RowGeometry, EditError> {
        auto row = editor_.viewport().shape_row(offset);
        if (!row)
            return tl::unexpected(std::move(row.error()));
        // Shared because both closures below outlive this call and read the same shaped row.
        auto shaped = std::make_shared<const ShapedRow>(std::move(*row));
        return RowGeometry{shaped->start, shaped->content_end, shaped->next_start,
            [shaped](std::uint64_t offset) { return shaped->x_of(offset); },
            [shaped](float x) { return shaped->offset_at_x(x); }};
    };
    EditModel& model = editor_.session().model();
    // The length passed is that of the text as shown, marked text included, to match the offsets
    // of the shaped rows.
    auto target = vertical_target(editor_.session().pages(), model, shape, rows,
        editor_.session().composition().shown_length(editor_.session().text().document()));
    if (!target) {
        editor_.show_message(error_texts::text(target.error()));
        return;
    }
    // Read after vertical_target, which works on the model, and put back after the move, so a run
    // of Up or Down keys keeps its column.
    const std::optional<float> kept = model.preferred_x();
    editor_.move_cursor_to(target->offset, extend);
    model.set_preferred_x(kept);
    model.set_row_end_affinity(target->row_end_affinity);
}

void CursorInput::select_all()
{
    editor_.session().model().clear_extra_selections();
    editor_.session().model().set_primary({0, editor_.session().text().document().length()});
    // The selection is set already; this move to the end tells the input method and redraws.
    editor_.move_cursor_to(editor_.session().text().document().length(), true);
}

Status CursorInput::insert_line_break_or_tab(bool tab)
{
    if (tab)
        return editor_.replace_text_in_range(std::nullopt, "\t");
    // The line break comes from the session rather than being fixed to "\n", and finding it can
    // fail.
    auto line_break = editor_.session().line_break();
    if (!line_break)
        return tl::unexpected(error_texts::text(line_break.error()));
    return editor_.replace_text_in_range(std::nullopt, *line_break);
}

// Copies the primary and the extra selections as one merged list of ranges. With nothing selected
// it succeeds and leaves the clipboard as it was, and a cut then deletes nothing.
Status CursorInput::copy_selection_text(bool cut)
{
    const Selection primary = editor_.session().model().primary();
    const auto ranges =
        merge_selection_ranges(editor_.session().model().extra_selections(), primary.start(), primary.end());
    auto collected = editor_.session().text().copy_text(ranges);
    if (!collected)
        return tl::unexpected(error_texts::text(collected.error()));
    if (collected->empty())
        return {};
    const QString text = QString::fromUtf8(collected->data(), static_cast<qsizetype>(collected->size()));
    if (cut) {
        // The text was collected before this edit removes it. The clipboard is written only after
        // the edit succeeds, so a failed cut keeps the old clipboard.
        if (auto edited = editor_.apply_edit(ranges, {}); !edited)
            return edited;
    }
    QGuiApplication::clipboard()->setText(text);
    return {};
}

void CursorInput::paste()
{
    // Keeps the pasted text from merging with the typing before it into one undo step.
    editor_.session().model().end_typing_merge();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    const std::string text = data->text().toStdString();
    if (text.empty())
        return;
    // Reports its own failure, which also drops an open composition; on_key_down therefore sees no
    // outcome from a paste.
    editor_.report_edit_result(editor_.replace_text_in_range(std::nullopt, text));
}

// Runs the command for a key. True means the key was used, even if the command failed; false hands
// it back to the widget.
bool CursorInput::on_key_down(const KeyInput& key)
{
    const KeyCommand command = key_command(key, editor_.session().composition().active());
    const bool extend = key.shift;
    const auto page_rows = [this] {
        // A page is one row less than shown, so one row stays in view: 30 rows move by 29. The
        // cast to a signed type comes before the subtraction, so an empty viewport gives -1,
        // raised to 1, not a huge number.
        return std::max<std::int64_t>(static_cast<std::int64_t>(editor_.viewport().rows().size()) - 1, 1);
    };
    // Starts as success, so commands that report their failures themselves leave it untouched.
    Status outcome;
    switch (command) {
    case KeyCommand::None: return false;
    case KeyCommand::Ignored:
        engine_trace(fmt::format("key ignored key={} alt={} ctrl={} platform={} shift={}", key.key, key.alt, key.ctrl,
            key.platform, key.shift));
        return false;
    case KeyCommand::EndComposition:
        engine_trace(fmt::format("key {} ends the composition", key.key));
        editor_.abandon_composition();
        // abandon_composition leaves the redraw to its caller.
        editor_.notify();
        return true;
    case KeyCommand::SelectAll: select_all(); break;
    case KeyCommand::Copy: outcome = copy_selection_text(false); break;
    case KeyCommand::Cut: outcome = copy_selection_text(true); break;
    case KeyCommand::Paste: paste(); break;
    case KeyCommand::Undo: outcome = editor_.undo_redo(true); break;
    case KeyCommand::Redo: outcome = editor_.undo_redo(false); break;
    case KeyCommand::DocumentStart:
    case KeyCommand::DocumentEnd:
        editor_.session().model().set_preferred_x(std::nullopt);
        editor_.move_cursor_to(
            command == KeyCommand::DocumentStart ? 0 : editor_.session().text().document().length(), extend);
        break;
    case KeyCommand::RowStart:
    case KeyCommand::RowEnd:
        move_to(row_edge_target(editor_.session().pages(), editor_.session().model().caret_row_offset(),
                    command == KeyCommand::RowEnd),
            extend);
        break;
    case KeyCommand::Left:
    case KeyCommand::Right:
        move_to(horizontal_target(editor_.session().pages(), editor_.session().model().primary(),
                    command == KeyCommand::Right, extend),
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
        auto ranges = deletion_ranges(editor_.session().pages(), editor_.session().model().primary(),
            editor_.session().model().extra_selections(), command == KeyCommand::Delete);
        // Deleting is an edit that puts an empty text over the ranges, so it takes the same path
        // as typing over a selection.
        outcome = ranges ? editor_.apply_edit(*ranges, {}) : tl::unexpected(error_texts::text(ranges.error()));
        break;
    }
    // One step for each press: first the bulk bar closes, then the extra selections go. With
    // neither present the key is passed on.
    case KeyCommand::Escape:
        if (editor_.bulk().escape())
            return true;
        if (!editor_.session().model().clear_extra_selections())
            return false;
        editor_.notify();
        break;
    }
    if (!outcome)
        editor_.show_message(outcome.error());
    return true;
}

} // namespace scrivlet::large_editor
