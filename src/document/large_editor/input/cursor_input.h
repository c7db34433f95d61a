#pragma once

#include <cstdint>

#include <QPointF>
#include <tl/expected.hpp>

#include "src/document/large_editor/status.h"
#include "src/text/large_edit/caret_motion.h"
#include "src/text/large_edit/key_command.h"

namespace scrivlet::large_editor {

class LargeEditor;

// Keys, presses, drags, the wheel and the clipboard of one large editor:
// each becomes a caret move, a scroll or an edit through the editor, which
// redraws and tells the input method and the document.
class CursorInput {
public:
    explicit CursorInput(LargeEditor& editor) : editor_(editor) {}

    void on_mouse_down(QPointF position, bool alt, bool shift);
    void on_mouse_move(QPointF position, bool left_button);
    void on_scroll_wheel(QPointF pixel_delta);
    // False when the key is not the editor's, so the widget passes it on.
    bool on_key_down(const KeyInput& key);
    Status copy_selection_text(bool cut);
    void paste();
    void select_all();

private:
    void move_to(const tl::expected<CaretTarget, EditError>& target, bool extend);
    void move_vertically(std::int64_t rows, bool extend);
    Status insert_line_break_or_tab(bool tab);

    LargeEditor& editor_;
};

} // namespace scrivlet::large_editor
