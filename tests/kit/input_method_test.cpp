// The code editor with an input method that composes as a pinyin one does
// (tests/support/scripted_input_method): Ctrl+Space turns it on, letters
// compose, Space commits the candidate.
#include "src/kit/code_editor.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace scrivlet::kit;

namespace {

class InputMethodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.resize(500, 300);
        auto* layout = new QVBoxLayout(&window_);
        editor_ = new CodeEditor;
        layout->addWidget(editor_);
        window_.show();
        QApplication::setActiveWindow(&window_);
        editor_->setFocus();
        ASSERT_TRUE(scrivlet::test::wait_until([&] { return QGuiApplication::focusObject() == editor_; }));
        QTest::keyClick(editor_, Qt::Key_Space, Qt::ControlModifier);
    }

    QWidget window_;
    CodeEditor* editor_ = nullptr;
};

} // namespace

TEST_F(InputMethodTest, TypedPinyinComposesOutsideTheTextUntilItsCommit)
{
    QTest::keyClicks(editor_, "nihao");
    EXPECT_TRUE(editor_->composing());
    EXPECT_EQ(editor_->text_utf8(), "");
    QTest::keyClick(editor_, Qt::Key_Space);
    EXPECT_FALSE(editor_->composing());
    EXPECT_EQ(editor_->text_utf8(), "你好");
}

// The editor ends a composition itself (undo, redo, a click): the
// input method forgets it too, so the next Space is a space and never the
// cancelled text; what the input method commits on being reset is dropped.
TEST_F(InputMethodTest, AnUndoOrAClickWhileComposingCancelsInTheInputMethodToo)
{
    QTest::keyClicks(editor_, "shijie");
    QTest::keyClick(editor_, Qt::Key_Space);
    ASSERT_EQ(editor_->text_utf8(), "世界");

    const auto cancels = [&](const char* name, const std::function<void()>& act) {
        QTest::keyClicks(editor_, "ni");
        ASSERT_TRUE(editor_->composing()) << name;
        act();
        EXPECT_FALSE(editor_->composing()) << name;
        EXPECT_EQ(editor_->text_utf8(), "世界") << name;
        QTest::keyClick(editor_, Qt::Key_Space);
        EXPECT_EQ(editor_->text_utf8(), "世界 ") << name;
        QTest::keyClick(editor_, Qt::Key_Backspace);
    };
    cancels("undo", [&] { QTest::keyClick(editor_, Qt::Key_Z, Qt::ControlModifier); });
    cancels("redo", [&] { QTest::keyClick(editor_, Qt::Key_Y, Qt::ControlModifier); });
    cancels("menu undo", [&] { editor_->undo(); });
    cancels("click", [&] {
        QTest::mouseClick(editor_->viewport(), Qt::LeftButton, {}, QPoint(200, 5));
        editor_->setFocus();
    });
}
