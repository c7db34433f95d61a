/*
 * Holds one document's session, saving, viewport, bulk bar and input together, and passes changes
 * on to the window. Actions work on the session or viewport first; after that the message line is
 * updated, the input method is told, and notify asks for a redraw. The message line is shared by
 * saving, layout and edits, so a later success can clear an earlier failure. The input method
 * hears of changes only while the editor has focus.
 */
#include "src/document/large_editor/large_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "src/document/error_texts/error_texts.h"

namespace scrivlet::large_editor {

// Tests only that the variable exists, so an empty value or "0" also turns tracing on.
bool engine_trace_enabled()
{
    return std::getenv("SCRIVLET_ENGINE_TRACE") != nullptr;
}

void engine_trace(std::string_view message)
{
    if (!engine_trace_enabled())
        return;
    // The length is passed along because a string_view need not end in a null character.
    std::fprintf(stderr, "[engine-ui] %.*s\n", static_cast<int>(message.size()), message.data());
}

// The session is built first, as saving and the viewport keep working on it. The callback runs
// when a save ends, with the failure's words or with none.
LargeEditor::LargeEditor(engine::EngineDocument document, bool replayed, QObject* parent)
    : kit::Entity(parent),
      session_(std::move(document), replayed),
      save_(session_,
          [this](std::optional<std::string> failure) {
              if (failure)
                  editor_message_ = "保存失败：" + *failure;
              else
                  clear_message();
              emit changed();
              notify();
          }),
      viewport_(session_),
      bulk_(*this),
      cursor_input_(*this)
{
}

LargeEditor::~LargeEditor() = default;

void LargeEditor::set_selections(Selection primary, std::vector<Selection> extras)
{
    session_.model().set_selections(primary, std::move(extras));
    notify();
}

void LargeEditor::set_focused(bool focused)
{
    if (focused_ == focused)
        return;
    // Set before on_focus_lost, so that dropping the composition there does not signal the input
    // method.
    focused_ = focused;
    if (!focused)
        on_focus_lost();
    notify();
}

// Drops the session's cached layout and the rows without asking for a redraw.
void LargeEditor::invalidate_layout()
{
    session_.invalidate();
    viewport_.clear();
}

bool LargeEditor::layout_viewport(const QRectF& bounds)
{
    auto laid_out = viewport_.layout(bounds);
    if (laid_out)
        return true;
    viewport_.clear();
    std::string message = error_texts::text(laid_out.error());
    // Notifies only for a new message. This runs before a paint, so notifying on each repeated
    // failure would ask for paint after paint.
    if (editor_message_ != message) {
        editor_message_ = std::move(message);
        notify();
    }
    return false;
}

void LargeEditor::move_cursor_to(std::uint64_t offset, bool extend)
{
    // A true result means the input method has to read the text again, not just the selection.
    if (session_.move_caret(offset, extend))
        tell_input(true);
    tell_input(false);
    notify();
}

void LargeEditor::text_replaced()
{
    viewport_.clear();
    editor_message_.reset();
    tell_input(true);
    tell_input(false);
    emit changed();
}

// Success here means only that the save has started; its end arrives through the callback given to
// save_ in the constructor.
Status LargeEditor::start_background_save()
{
    auto started = save_.start();
    if (started) {
        clear_message();
        notify();
    }
    return started;
}

Status LargeEditor::save_as(const std::filesystem::path& target)
{
    auto saved = save_.save_as(target);
    if (saved) {
        clear_message();
        notify();
    }
    return saved;
}

void LargeEditor::show_message(std::string text)
{
    editor_message_ = std::move(text);
    notify();
}

void LargeEditor::clear_message()
{
    editor_message_.reset();
}

void LargeEditor::tell_input(bool text_changed)
{
    if (focused_)
        emit input_state_changed(text_changed);
}

} // namespace scrivlet::large_editor
