/*
 * Handles two clicks in a preview: a link is followed to a heading or handed to
 * `open_preview_link`, and a task checkbox is written back into the editor's text.
 */
#include "src/preview/markdown/preview_links.h"

#include "src/document/text_document.h"
#include "src/kit/code_editor.h"
#include "src/kit/notification_stack.h"
#include "src/preview/html_pane/html_link.h"
#include "src/util/markdown.h"

namespace scrivlet::preview {

void follow_markdown_link(DocumentView& view, const QString& target, QWidget* window, const RevealHeading& reveal)
{
    const std::string text = target.toStdString();
    const LinkAction action = classify_preview_link(text, std::nullopt);
    if (action.kind != LinkAction::Kind::Anchor) {
        open_preview_link(view, text, window);
        return;
    }
    // Both sides go through `heading_slug`, so they compare in one form. Of headings with equal
    // slugs the first wins.
    const std::string wanted = heading_slug(action.text);
    for (const OutlineHeading& heading : view.outline()) {
        if (heading_slug(heading.text) == wanted) {
            if (reveal)
                reveal(heading.start, heading.end);
            return;
        }
    }
    if (window)
        kit::notify_user(window, kit::NotificationKind::Plain, QStringLiteral("找不到对应的标题"));
}

bool toggle_task_checkbox(TextDocument& view, std::uint64_t start, std::uint64_t end, bool checked)
{
    const std::string text = view.editor_text();
    auto on_boundary = [&text](std::uint64_t at) {
        return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    };
    // The range is checked before the boundaries, as `on_boundary` indexes the text. A boundary is
    // the text's end or a byte that does not continue a UTF-8 character.
    if (start > end || end > text.size() || !on_boundary(start) || !on_boundary(end))
        return false;
    // Only the marker changes: the caret, the selection and the scroll
    // position of the editor stay where the user left them.
    kit::CodeEditor* editor = view.editor();
    // Selection and scroll are read before the edit, which may move them.
    const kit::ByteRange selection = editor->selection();
    const int first_line = editor->firstVisibleLine();
    const std::string_view marker = checked ? "[x]" : "[ ]";
    editor->replace_range({start, end}, marker);
    // Replacing 10 to 13 leaves position 20 at 20 - 3 + 3 = 20, while 12, inside the marker, falls
    // back to 10.
    auto moved = [&](std::uint64_t at) -> std::uint64_t {
        if (at >= end)
            return at - (end - start) + marker.size();
        return std::min(at, start);
    };
    editor->select({moved(selection.start), moved(selection.end)});
    editor->setFirstVisibleLine(first_line);
    return true;
}

} // namespace scrivlet::preview
