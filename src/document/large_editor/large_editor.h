#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QRectF>
#include <tl/expected.hpp>

#include "engine/storage/engine_document.h"
#include "src/document/error_texts/error_texts.h"
#include "src/document/large_editor/background_save.h"
#include "src/document/large_editor/bulk_ui/bulk_bar_controller.h"
#include "src/document/large_editor/input/cursor_input.h"
#include "src/document/large_editor/status.h"
#include "src/document/large_editor/viewport/viewport.h"
#include "src/kit/entity.h"
#include "src/kit/executor.h"
#include "src/text/large_edit/bulk_bar.h"
#include "src/text/large_edit/bulk_operation.h"
#include "src/text/large_edit/caret_motion.h"
#include "src/text/large_edit/edit_model.h"
#include "src/text/large_edit/edit_session.h"
#include "src/text/large_edit/editor_page.h"
#include "src/text/large_edit/key_command.h"
#include "src/text/large_edit/marked_text.h"
#include "src/text/large_edit/page_cache.h"
#include "src/text/large_edit/versioned_document.h"

namespace scrivlet::large_editor {

// Writes "[engine-ui] " lines to standard error while SCRIVLET_ENGINE_TRACE is set.
bool engine_trace_enabled();
void engine_trace(std::string_view message);

// The editable view of one engine-backed document: its edit session and
// viewport, and the glue to the window. An edit runs in the session; the
// editor then redraws, tells the input method and the document, and shows a
// failure in its message line. Keys and the pointer come through its cursor
// input, the bulk bar's commands through its controller, the input
// method's events through the widget's adapter. UI thread only.
class LargeEditor : public kit::Entity {
    Q_OBJECT

public:
    LargeEditor(engine::EngineDocument document, bool replayed, QObject* parent = nullptr);
    ~LargeEditor() override;

    // State.
    // The document, its versions, the selections and history, the
    // composition and the pages of the text as shown.
    EditSession& session() { return session_; }
    const EditSession& session() const { return session_; }
    bool saving() const { return save_.saving(); }
    void set_selections(Selection primary, std::vector<Selection> extras);
    const std::optional<std::string>& editor_message() const { return editor_message_; }
    // The rows shown, their scroll and their shapes.
    Viewport& viewport() { return viewport_; }
    const Viewport& viewport() const { return viewport_; }
    bool has_focus() const { return focused_; }
    void set_focused(bool focused);

    void invalidate_layout();
    void move_cursor_to(std::uint64_t offset, bool extend);

    // The layout before a paint; a failure empties the rows and becomes the message.
    bool layout_viewport(const QRectF& bounds);

    // Keys, pointer, wheel and clipboard.
    CursorInput& cursor_input() { return cursor_input_; }
    // Shows a failure in the line at the bottom until the next edit or save.
    void show_message(std::string text);

    // Edits and history.
    Status apply_edit(const std::vector<EditRange>& ranges, std::string_view text,
        std::optional<Selection> caret_hint = std::nullopt);
    Status undo_redo(bool undo);

    // Input-method composition; ranges are UTF-16 on the caret page.
    Status replace_text_in_range(std::optional<Utf16Range> range, std::string_view text);
    void replace_and_mark(std::optional<Utf16Range> range, std::string_view text, std::optional<Utf16Range> selected);
    void select_utf16_range(Utf16Range range);
    Status finish_composition(std::uint64_t caret_anchor, std::uint64_t caret_head);
    void cancel_composition();
    void report_edit_result(const Status& outcome);
    // Ends a composition the editor drops itself, in the input method too.
    void abandon_composition();

    // Saving; a save clears the message line.
    Status start_background_save();
    Status save_as(const std::filesystem::path& target);

    // The bulk bar's commands and its running job.
    BulkBarController& bulk() { return bulk_; }
    // A bulk job wrote a new text: redraw, tell the input method and the document.
    void text_replaced();

signals:
    // The document's text or its version changed.
    void changed();
    // The platform text input must re-read the text (or only the selection).
    void input_state_changed(bool text_changed);
    // The editor ended a composition itself (Escape, undo, a press, a
    // failure): the input method must drop it too.
    void composition_abandoned();

private:
    void clear_message();
    void tell_input(bool text_changed);
    // The widget's side of an edit the session made: redraw, tell the input method and the document.
    Status committed(const EditResult& result);
    void drop_composition();
    void on_focus_lost();

    EditSession session_;
    BackgroundSave save_;

    Viewport viewport_;
    // After the session: it stops its job before the text goes.
    BulkBarController bulk_;
    CursorInput cursor_input_;

    std::optional<std::string> editor_message_;
    bool focused_ = false;
};

} // namespace scrivlet::large_editor
