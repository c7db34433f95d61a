/*
 * Checks the modal dialog and the toast stack of the kit against real widgets. The dialog tests
 * open one built from a shared spec, end it by a button or by rejection, and compare the list of
 * answers collected by the callback. The toast tests push notifications for a window, fetch that
 * window's stack and look at its labels, down to their painted pixels. Events are pumped between
 * an action and any check that depends on deferred deletion or layout.
 */
#include "src/kit/modal_dialog.h"
#include "src/kit/notification_stack.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

using namespace scrivlet::kit;

namespace {

DialogSpec close_dialog()
{
    // The last field is the answer given when the dialog ends without a button. It repeats the
    // cancel button's id, so dismissing the dialog counts as cancelling.
    return {QStringLiteral("close-tabs"), QStringLiteral("关闭"), QStringLiteral("有未保存的更改"),
        {{QStringLiteral("close-tabs-cancel"), QStringLiteral("取消")},
            {QStringLiteral("close-tabs-discard"), QStringLiteral("不保存"), true}},
        QStringLiteral("close-tabs-cancel")};
}

} // namespace

TEST(ModalDialog, ButtonsCarryElementIdsAndAnswerOnce)
{
    QWidget window;
    window.show();
    QStringList answers;
    open_modal_dialog(&window, close_dialog(), [&](const QString& id) { answers << id; });
    auto* discard = window.findChild<QPushButton*>(QStringLiteral("close-tabs-discard"));
    ASSERT_NE(discard, nullptr);
    ASSERT_NE(window.findChild<QPushButton*>(QStringLiteral("close-tabs-cancel")), nullptr);
    discard->click();
    scrivlet::test::pump_events(20);
    // Comparing the whole list also catches a second answer, such as a dismiss answer sent while
    // the clicked dialog closes.
    EXPECT_EQ(answers, QStringList{QStringLiteral("close-tabs-discard")});
    // The dialog must be gone from the window's children, not merely hidden, or the lookup by name
    // would still find it.
    EXPECT_EQ(window.findChild<QDialog*>(QStringLiteral("close-tabs")), nullptr);
}

TEST(ModalDialog, ClosingWithoutAButtonGivesTheDismissAnswer)
{
    QWidget window;
    window.show();
    QStringList answers;
    QDialog* dialog = open_modal_dialog(&window, close_dialog(), [&](const QString& id) { answers << id; });
    dialog->reject();
    scrivlet::test::pump_events(20);
    EXPECT_EQ(answers, QStringList{QStringLiteral("close-tabs-cancel")});
}

TEST(NotificationStack, ToastsCarryTheirKindAndText)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    notify_user(&window, NotificationKind::Success, QStringLiteral("已保存"));
    notify_user(&window, NotificationKind::Error, QStringLiteral("保存失败：磁盘已满"));
    auto* stack = NotificationStack::for_window(&window);
    EXPECT_EQ(stack->visible_texts(), (QStringList{QStringLiteral("已保存"), QStringLiteral("保存失败：磁盘已满")}));
    const auto toasts = stack->findChildren<QLabel*>(QStringLiteral("notification"));
    ASSERT_EQ(toasts.size(), 2);
    // Index 1 is the Error toast because the labels are found in the order they were pushed.
    EXPECT_EQ(toasts[1]->property("kind").toString(), QStringLiteral("error"));
}

// A toast pushed after earlier ones expired must get its full height inside
// the stack and paint its text, whether or not others are still shown.
TEST(NotificationStack, LaterToastsAreFullySizedAfterEarlierOnesExpire)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto* stack = NotificationStack::for_window(&window);
    notify_user(&window, NotificationKind::Success, QStringLiteral("已保存"));
    scrivlet::test::pump_events(20);
    delete stack->findChild<QLabel*>(QStringLiteral("notification")); // as when its time runs out
    scrivlet::test::pump_events(20);
    EXPECT_TRUE(stack->isHidden());

    // The first pass pushes into an emptied, hidden stack; the second pushes while the first
    // pass's toast is normally still shown.
    for (const QString& text : {QStringLiteral("保存失败：磁盘已满"), QStringLiteral("已删除 3 行重复内容")}) {
        notify_user(&window, NotificationKind::Warning, text);
        scrivlet::test::pump_events(20);
        const auto toasts = stack->findChildren<QLabel*>(QStringLiteral("notification"));
        QLabel* toast = toasts.last();
        ASSERT_EQ(toast->text(), text);
        EXPECT_TRUE(stack->isVisible());
        // A label squeezed by a stale layout would be shorter than its text needs at that width.
        EXPECT_GE(toast->height(), toast->heightForWidth(toast->width()));
        EXPECT_GT(toast->height(), 30);
        EXPECT_TRUE(stack->rect().contains(toast->geometry()));
        EXPECT_TRUE(window.rect().contains(stack->geometry()));

        // Text pixels differ from the toast's own background.
        const QImage image = toast->grab().toImage();
        // Sampled near the right edge, which the text must leave free for this to be the
        // background colour.
        const QRgb background = image.pixel(image.width() - 8, image.height() / 2);
        int ink = 0;
        // Walks the middle row of the left half. In an image 300 pixels wide that is x from 12 to
        // 149, and more than 3 of those 138 pixels must differ.
        for (int x = 12; x < image.width() / 2; ++x)
            ink += image.pixel(x, image.height() / 2) != background;
        EXPECT_GT(ink, 3) << text.toStdString();
    }
}
