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
    EXPECT_EQ(changes[0].removed, 2u);
    EXPECT_EQ(changes[0].inserted, 4u);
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
    editor.set_runs({{0, 2, "keyword"}, {3, 7, "function"}, {100, 200, "string"}});
    EXPECT_NE(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL), 0);
    EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 2UL), 0);
    EXPECT_NE(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 3UL), editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL));

    editor.set_fold_ranges({{0, 2}});
    const long header = editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, 0UL);
    const long inner = editor.SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, 1UL);
    EXPECT_TRUE(header & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
    EXPECT_EQ(inner & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK, (header & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK) + 1);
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
