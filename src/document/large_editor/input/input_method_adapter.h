#pragma once

#include <optional>

#include <QPointer>
#include <QRectF>
#include <QVariant>

#include "src/kit/input_method_reset.h"
#include "src/text/large_edit/marked_text.h"

class QInputMethodEvent;

namespace scrivlet::large_editor {

class LargeEditor;

// The platform input method's side of a large editor: turns its events (a
// commit, marked text, a reconversion, a selection) into the editor's edits
// and answers its queries (the caret's rectangle and position, the text
// around it) so candidate windows sit at the caret. Positions are UTF-16 on
// the caret's page, as input methods count.
class InputMethodAdapter {
public:
    explicit InputMethodAdapter(LargeEditor* editor) : editor_(editor) {}

    void handle(const QInputMethodEvent& event);
    // The answer to `query` with the text laid out in `area`; none for a
    // query the widget answers itself.
    std::optional<QVariant> answer(Qt::InputMethodQuery query, const QRectF& area);
    // The editor ended a composition itself: the input method drops it too,
    // and what it commits meanwhile is dropped.
    void reset() { reset_.reset(); }

private:
    std::optional<QRectF> bounds_of(Utf16Range range, const QRectF& area);

    QPointer<LargeEditor> editor_;
    kit::InputMethodReset reset_;
};

} // namespace scrivlet::large_editor
