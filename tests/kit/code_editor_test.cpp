#include "src/kit/code_editor.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QInputMethodQueryEvent>
#include <QCoreApplication>
#include <QTest>

using namespace scrivlet::kit;

TEST(CodeEditor, PositionsAreUtf8ByteOffsets)
{
    CodeEditor editor;
    editor.set_value("中文 text\n第二行");
    EXPECT_EQ(editor.text_utf8(), "中文 text\n第二行");
    EXPECT_EQ(editor.length(), std::string("中文 text\n第二行").size());

    editor.replace_range({0, 3}, "英");
    EXPECT_EQ(editor.text_utf8(), "英文 text\n第二行");
    editor.select({3, 6});
    EXPECT_EQ(editor.selection(), (ByteRange{3, 6}));
}

TEST(CodeEditor, ReportsAReplacementAsOneChange)
{
    CodeEditor editor;
    editor.set_value("hello");
    std::vector<TextChange> changes;
    auto subscription = editor.changes().subscribe([&](const TextChange& change) { changes.push_back(change); });
    editor.replace_range({1, 3}, "éé");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].start, 1u);
    EXPECT_EQ(changes[0].removed, "el");
    EXPECT_EQ(changes[0].inserted, "éé");
    EXPECT_FALSE(changes[0].by_user);
}

TEST(CodeEditor, TypedTextIsAUserChange)
{
    CodeEditor editor;
    editor.show();
    editor.setFocus();
    std::vector<TextChange> changes;
    auto subscription = editor.changes().subscribe([&](const TextChange& change) { changes.push_back(change); });
    QTest::keyClicks(&editor, "ab");
    EXPECT_EQ(editor.text_utf8(), "ab");
    ASSERT_FALSE(changes.empty());
    EXPECT_TRUE(changes.back().by_user);
}

TEST(CodeEditor, RunsAndFoldRangesSetStylesAndLevels)
{
    CodeEditor editor;
    editor.set_value("fn main() {\n  x\n}\n");
    editor.set_style_source([](ByteRange) -> std::vector<StyledRun> {
        return {{0, 2, "keyword"}, {3, 7, "function"}, {100, 200, "string"}};
    });
    editor.restyle({0, editor.length()});
    EXPECT_NE(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL), 0);
    EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 2UL), 0);
    EXPECT_NE(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 3UL), editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL));

    editor.set_fold_ranges({{0, 2}});
    const long header = editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, 0UL);
    const long inner = editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, 1UL);
    EXPECT_TRUE(header & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
    EXPECT_EQ(inner & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK, (header & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK) + 1);
}

// Styles reach the lines in view at once and the others once they are
// scrolled into view; edits move what is still waiting.
TEST(CodeEditor, RestyleIsLazyOutsideTheView)
{
    CodeEditor editor;
    editor.resize(400, 300);
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + "\n";
    editor.set_value(text);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    int asked = 0;
    editor.set_style_source([&](ByteRange range) -> std::vector<StyledRun> {
        ++asked;
        return {{range.start, range.end, "keyword"}};
    });
    editor.restyle({0, editor.length()});
    const auto style_at = [&](std::size_t position) {
        return editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(position));
    };
    const long keyword = style_at(0);
    EXPECT_NE(keyword, 0);
    const std::size_t last_line = text.rfind("line ");
    EXPECT_EQ(style_at(last_line), 0);
    EXPECT_EQ(asked, 1);

    editor.replace_range({0, 0}, "new\n");
    editor.SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 3000UL);
    editor.repaint();
    EXPECT_EQ(style_at(last_line + 4), keyword);
    EXPECT_EQ(asked, 2);
}

namespace {

QRect cursor_rectangle(QWidget& widget)
{
    QInputMethodQueryEvent query(Qt::ImCursorRectangle);
    QCoreApplication::sendEvent(&widget, &query);
    return query.value(Qt::ImCursorRectangle).toRect();
}

} // namespace

TEST(CodeEditor, InputMethodCandidatesSitAtTheCaret)
{
    CodeEditor editor;
    editor.resize(400, 300);
    editor.show();
    editor.set_value("first line\nsecond line");
    editor.select({5, 5});
    const QRect at_first = cursor_rectangle(editor);
    editor.select({editor.length(), editor.length()});
    const QRect at_end = cursor_rectangle(editor);
    EXPECT_GT(at_end.top(), at_first.top());
    EXPECT_GT(at_first.height(), 0);
}
