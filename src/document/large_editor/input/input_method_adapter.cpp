/*
 * Translates Qt input-method events into edits, marked text and selections on the editor, and
 * answers Qt's queries from the session and the viewport. Within one event the commit or
 * replacement is applied before the new preedit, since the preedit belongs to the text after the
 * commit. The positions and the surrounding text in the answers refer to the caret's page, so they
 * have to be read together. Both directions stop once the editor is gone.
 */
#include "src/document/large_editor/input/input_method_adapter.h"

#include <algorithm>

#include <QInputMethodEvent>

#include "src/document/large_editor/large_editor.h"

namespace scrivlet::large_editor {

void InputMethodAdapter::handle(const QInputMethodEvent& event)
{
    // What an input method commits while we reset it was cancelled.
    if (!editor_ || reset_.resetting())
        return;
    LargeEditor& editor = *editor_;
    const QString& commit = event.commitString();
    const QString& preedit = event.preeditString();
    std::optional<Utf16Range> replaced;
    // Qt gives the replacement relative to the caret: start -3 with length 3 names the three
    // UTF-16 units before it. It is resolved before any edit moves the caret.
    if (event.replacementLength() > 0 || event.replacementStart() != 0)
        replaced = editor.session().range_from_caret(event.replacementStart(), event.replacementLength());
    // A replacement with an empty commit string is a deletion, so it goes through here as well.
    if (!commit.isEmpty() || replaced)
        editor.report_edit_result(editor.replace_text_in_range(replaced, commit.toStdString()));
    if (!preedit.isEmpty()) {
        std::optional<Utf16Range> selected;
        for (const auto& attribute : event.attributes()) {
            // The cursor counts within the preedit string and becomes an empty range: a cursor at
            // 2 gives {2, 2}.
            if (attribute.type == QInputMethodEvent::Cursor && attribute.start >= 0)
                selected = Utf16Range{
                    static_cast<std::uint64_t>(attribute.start), static_cast<std::uint64_t>(attribute.start)};
        }
        editor.replace_and_mark(std::nullopt, preedit.toStdString(), selected);
    } else if (commit.isEmpty() && editor.session().composition().active()) {
        // No commit and no preedit during a composition means it was cancelled; the empty text
        // makes replace_and_mark drop it.
        editor.replace_and_mark(std::nullopt, {}, std::nullopt);
    } else if (commit.isEmpty() && !replaced) {
        for (const auto& attribute : event.attributes()) {
            if (attribute.type == QInputMethodEvent::Selection) {
                // A length may be negative: start 5 with length -2 gives {3, 5}. Ends below zero
                // are raised to 0 before the cast to unsigned, where they would wrap.
                const auto from = static_cast<std::uint64_t>(std::max(attribute.start, 0));
                const auto to = static_cast<std::uint64_t>(std::max(attribute.start + attribute.length, 0));
                editor.select_utf16_range({std::min(from, to), std::max(from, to)});
            }
        }
    }
}

// An empty optional leaves the query to the widget, while an invalid QVariant is an answer that
// says there is no value.
std::optional<QVariant> InputMethodAdapter::answer(Qt::InputMethodQuery query, const QRectF& area)
{
    if (!editor_)
        return std::nullopt;
    EditSession& session = editor_->session();
    switch (query) {
    case Qt::ImEnabled: return QVariant(true);
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
        const auto caret = session.input_caret();
        if (!caret)
            return QVariant(QRectF());
        // The anchor's rectangle is drawn at the selection's start.
        const std::uint64_t at =
            query == Qt::ImCursorRectangle ? caret->cursor : std::min(caret->cursor, caret->anchor);
        return QVariant(bounds_of({at, at}, area).value_or(QRectF()).toRect());
    }
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: {
        const auto caret = session.input_caret();
        if (!caret)
            return QVariant();
        return QVariant(static_cast<qlonglong>(query == Qt::ImCursorPosition ? caret->cursor : caret->anchor));
    }
    case Qt::ImSurroundingText: {
        auto page = session.cursor_page();
        // The page's text alone, matching the page-relative cursor and anchor positions above.
        return page ? QVariant(QString::fromStdString((*page)->text)) : QVariant();
    }
    default: return std::nullopt;
    }
}

// Called from answer(), which has checked that the editor still exists. UTF-16 positions become
// bytes within the page, then document offsets: on a page starting at 4096 with the text "中a",
// position 1 is byte 3, so offset 4099.
std::optional<QRectF> InputMethodAdapter::bounds_of(Utf16Range range, const QRectF& area)
{
    auto page = editor_->session().cursor_page();
    if (!page)
        return std::nullopt;
    const auto relative = utf16_range_to_bytes((*page)->text, range.first, range.second);
    return editor_->viewport().bounds_of((*page)->start + relative.first, (*page)->start + relative.second, area);
}

} // namespace scrivlet::large_editor
