#include "src/kit/code_editor_input.h"

#include "src/kit/code_editor.h"
#include "src/kit/code_editor_state.h"
#include "src/kit/theme_style.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <array>
#include <functional>

namespace scrivlet::kit {
namespace {

using Command = QsciCommand::Command;

// The editor commands ordinary editing needs; every other one loses its keys.
constexpr std::array kept_commands = {
    Command::LineDown,
    Command::LineDownExtend,
    Command::LineUp,
    Command::LineUpExtend,
    Command::LineScrollDown,
    Command::LineScrollUp,
    Command::CharLeft,
    Command::CharLeftExtend,
    Command::CharRight,
    Command::CharRightExtend,
    Command::WordLeft,
    Command::WordLeftExtend,
    Command::WordRight,
    Command::WordRightExtend,
    Command::Home,
    Command::HomeExtend,
    Command::VCHome,
    Command::VCHomeExtend,
    Command::LineEnd,
    Command::LineEndExtend,
    Command::DocumentStart,
    Command::DocumentStartExtend,
    Command::DocumentEnd,
    Command::DocumentEndExtend,
    Command::PageUp,
    Command::PageUpExtend,
    Command::PageDown,
    Command::PageDownExtend,
    Command::Delete,
    Command::DeleteBack,
    Command::DeleteWordLeft,
    Command::DeleteWordRight,
    Command::Newline,
    Command::Tab,
    Command::Backtab,
    Command::Cancel,
    Command::SelectAll,
    Command::Undo,
    Command::Redo,
    Command::SelectionCut,
    Command::SelectionCopy,
    Command::Paste,
    Command::EditToggleOvertype,
};

// A pause this long between two keys, where a word ends, ends an undo step.
constexpr unsigned long typing_pause_ms = 1000;

constexpr Qt::KeyboardModifiers chord_modifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

void keep_ordinary_bindings(QsciScintilla& editor)
{
    for (QsciCommand* command : editor.standardCommands()->commands()) {
        if (std::find(kept_commands.begin(), kept_commands.end(), command->command()) != kept_commands.end())
            continue;
        command->setKey(0);
        command->setAlternateKey(0);
    }
}

void add_item(QMenu* menu, const QString& label, const char* keys, bool enabled, std::function<void()> run)
{
    QAction* action = menu->addAction(keys ? label + QLatin1Char('\t') + QLatin1String(keys) : label);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, menu, std::move(run));
}

QMenu* context_menu(QsciScintilla* editor)
{
    QMenu* menu = themed_menu(QStringLiteral("editor-context-menu"), editor);
    const bool writable = !editor->isReadOnly();
    const bool selected = editor->hasSelectedText();
    const bool can_paste = writable && editor->SendScintilla(QsciScintillaBase::SCI_CANPASTE) != 0;
    add_item(
        menu, QStringLiteral("撤销"), "Ctrl+Z", writable && editor->isUndoAvailable(), [editor] { editor->undo(); });
    add_item(
        menu, QStringLiteral("重做"), "Ctrl+Y", writable && editor->isRedoAvailable(), [editor] { editor->redo(); });
    menu->addSeparator();
    add_item(menu, QStringLiteral("剪切"), "Ctrl+X", writable && selected, [editor] { editor->cut(); });
    add_item(menu, QStringLiteral("复制"), "Ctrl+C", selected, [editor] { editor->copy(); });
    add_item(menu, QStringLiteral("粘贴"), "Ctrl+V", can_paste, [editor] { editor->paste(); });
    add_item(menu, QStringLiteral("删除"), nullptr, writable && selected, [editor] { editor->removeSelectedText(); });
    menu->addSeparator();
    add_item(menu, QStringLiteral("全选"), "Ctrl+A", editor->length() > 0, [editor] { editor->selectAll(); });
    return menu;
}

class EditorInputRules : public QObject {
public:
    explicit EditorInputRules(QsciScintilla* editor) : QObject(editor), editor_(editor) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: return swallow_unbound_chord(*static_cast<QKeyEvent*>(event));
        case QEvent::ContextMenu: {
            const auto* request = static_cast<QContextMenuEvent*>(event);
            context_menu(editor_)->popup(request->globalPos());
            return true;
        }
        default: return false;
        }
    }

private:
    bool swallow_unbound_chord(QKeyEvent& event) const
    {
        const Qt::KeyboardModifiers modifiers = event.modifiers() & (chord_modifiers | Qt::ShiftModifier);
        if (!(modifiers & chord_modifiers))
            return false;
        const int key = event.key() | static_cast<int>(modifiers);
        if (editor_->standardCommands()->boundTo(key))
            return false;
        event.accept();
        return true;
    }

    QsciScintilla* editor_;
};

bool is_word_character(const QString& text)
{
    if (text.isEmpty())
        return false;
    const char32_t first = text.toUcs4().front();
    return QChar::isLetterOrNumber(first) || first == U'_';
}

} // namespace

void install_editor_input_rules(QsciScintilla* editor)
{
    keep_ordinary_bindings(*editor);
    editor->setContextMenuPolicy(Qt::DefaultContextMenu);
    auto* rules = new EditorInputRules(editor);
    editor->installEventFilter(rules);
    editor->viewport()->installEventFilter(rules);
}

// The library's undo history merges typed text while it runs on at one
// place, which can be everything typed since the text was opened. A writer
// undoes by the stretch of words typed without a pause, and by line breaks;
// empty groups of the library's own undo actions cut its history there.
void CodeEditor::end_undo_step()
{
    // Never between the library steps of a text going in or back.
    finish_taking_value();
    record_removal();
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_ENDUNDOACTION);
}

void CodeEditor::type_key(QKeyEvent* event, int command)
{
    if (command == static_cast<int>(QsciCommand::Newline)) {
        // With the indentation the library adds after it.
        state_->last_typed_ms_.reset();
        record_removal();
        SendScintilla(SCI_BEGINUNDOACTION);
        type_line_break(event);
        SendScintilla(SCI_ENDUNDOACTION);
        return;
    }
    if (!command && starts_typing_step(*event))
        end_undo_step();
    QsciScintilla::keyPressEvent(event);
}

// The library indents a new line as the line before it, which inside a
// piece is the piece, starting anywhere in its text line: there the text
// line's own indentation is taken, as on a line held whole, and the caret
// moves with it as the library moves it.
void CodeEditor::type_line_break(QKeyEvent* event)
{
    const auto start = static_cast<std::size_t>(SendScintilla(SCI_GETSELECTIONSTART));
    const std::size_t piece_start = line_range(line_at(start)).start;
    if (!autoIndent() || SendScintilla(SCI_GETSELECTIONS) != 1 || piece_start == 0
        || !state_->pieces_.is_break(piece_start - 1)) {
        QsciScintilla::keyPressEvent(event);
        return;
    }
    const long first_piece =
        line_at(held_position(text_line_start(text_line_of(text_offset(static_cast<long>(start))))));
    const long indentation = SendScintilla(SCI_GETLINEINDENTATION, static_cast<unsigned long>(first_piece));
    setAutoIndent(false);
    QsciScintilla::keyPressEvent(event);
    setAutoIndent(true);
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const auto line = static_cast<unsigned long>(line_at(static_cast<std::size_t>(caret)));
    const long before = SendScintilla(SCI_GETLINEINDENTPOSITION, line);
    SendScintilla(SCI_SETLINEINDENTATION, line, indentation);
    const long after = SendScintilla(SCI_GETLINEINDENTPOSITION, line);
    if (after == before || (after < before && caret < after))
        return;
    const long moved = after > before || caret >= before ? caret + after - before : after;
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(moved), moved);
}

// The key's time is the window system's, so a busy program does not see a
// pause that the user did not make.
bool CodeEditor::starts_typing_step(const QKeyEvent& event)
{
    const QString typed = event.text();
    if (typed.isEmpty() || !typed.front().isPrint())
        return false;
    const unsigned long now = event.timestamp();
    const bool paused = state_->last_typed_ms_ && now >= *state_->last_typed_ms_ + typing_pause_ms;
    state_->last_typed_ms_ = now;
    return paused
        && !(is_word_character(QString::fromStdString(character_before(cursor()))) && is_word_character(typed));
}

} // namespace scrivlet::kit
