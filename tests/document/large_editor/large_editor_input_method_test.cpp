// The large editor with an input method that composes as a pinyin one does
// (tests/support/scripted_input_method): Ctrl+Space turns it on, letters
// compose, Space commits the candidate.
#include "tests/document/large_editor/large_editor_fixture.h"

#include "src/document/large_editor/large_editor_widget.h"
#include "tests/support/qt_test_support.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

namespace scrivlet::large_editor::test {

// Undo or a press in the text ends a composition in the editor; the input
// method drops it too, so the next Space is a space and never the cancelled
// text, and what the input method commits on being reset is dropped.
TEST_F(LargeEditorTest, AnUndoOrAPressWhileComposingCancelsInTheInputMethodToo)
{
    open("ab");
    QWidget window;
    window.resize(400, 200);
    auto* layout = new QVBoxLayout(&window);
    auto* widget = new LargeEditorWidget(editor_.get());
    layout->addWidget(widget);
    window.show();
    QApplication::setActiveWindow(&window);
    widget->setFocus();
    ASSERT_TRUE(scrivlet::test::wait_until([&] { return QGuiApplication::focusObject() == widget; }));
    widget->repaint();
    QTest::keyClick(widget, Qt::Key_Space, Qt::ControlModifier);

    const std::vector<std::pair<const char*, std::function<void()>>> cancels = {
        {"undo", [&] { QTest::keyClick(widget, Qt::Key_Z, Qt::ControlModifier); }},
        {"press",
            [&] {
                widget->repaint();
                QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(300, 10));
            }},
    };
    for (const auto& [name, cancel] : cancels) {
        editor_->move_cursor_to(2, false);
        QTest::keyClicks(widget, "ni");
        ASSERT_TRUE(editor_->session().composition().active()) << name;
        cancel();
        EXPECT_FALSE(editor_->session().composition().active()) << name;
        EXPECT_EQ(text(), "ab") << name;
        QTest::keyClick(widget, Qt::Key_Space);
        EXPECT_EQ(text(), "ab ") << name;
        QTest::keyClick(widget, Qt::Key_Backspace);
    }
}

} // namespace scrivlet::large_editor::test
