#pragma once

#include "src/kit/code_editor.h"

#include <QImage>
#include <QTest>
#include <QWidget>

#include <string>

// Editors that wrap, and what to read of their rows, for the tests of the
// editor's wrapping.
namespace scrivlet::kit::test {

// The rows a line takes in the view now.
inline long shown_rows(const CodeEditor& editor, unsigned long line)
{
    return editor.SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, line + 1)
        - editor.SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, line);
}

// Whether a line's rows are those of its layout at the view's width.
inline bool wrapped_at_width(const CodeEditor& editor, unsigned long line)
{
    return shown_rows(editor, line) == editor.SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, line);
}

// A soft-wrapping editor in a small window, for the background wrap's tests.
struct SmallWrappingEditor {
    SmallWrappingEditor()
    {
        window.resize(360, 260);
        editor.resize(340, 260);
        editor.set_soft_wrap(true);
    }
    [[nodiscard]] bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    // Without the focus the editor draws no caret, so its pixels hold still.
    [[nodiscard]] bool show_without_caret()
    {
        editor.setFocusPolicy(Qt::NoFocus);
        return show();
    }
    QWidget window;
    CodeEditor editor{&window};
};

// Lines of words, of many lengths: most wrap into a few rows.
inline std::string lines_of_words(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "line " + std::to_string(i);
        for (int word = 0; word < 6 + i % 17; ++word)
            text += " word" + std::to_string(word * i % 89);
        text += "\n";
    }
    return text;
}

// The background wrap goes in text order: it is done once the last lines
// have the rows of their layout at the view's width.
inline bool wrapped_to_the_end(const CodeEditor& editor)
{
    const auto lines = static_cast<unsigned long>(editor.lines());
    for (unsigned long line = lines - 20; line + 1 < lines; ++line) {
        if (!wrapped_at_width(editor, line))
            return false;
    }
    return true;
}

// What `widget` draws now, in the window's pixel format.
inline QImage fresh_paint(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace scrivlet::kit::test
