#include "src/kit/first_paint.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

using namespace scrivlet::kit;
using scrivlet::test::process_posted_events;
using scrivlet::test::pump_events;
using scrivlet::test::wait_until;

TEST(FirstPaint, HeldWorkRunsAfterTheWindowPaintsAndNotForAGoneContext)
{
    QObject context;
    int ran = 0;
    after_first_paint(&context, [&] { ran += 1; });
    EXPECT_EQ(ran, 1) << "nothing waits without a held window";

    hold_work_until_painted();
    QWidget window;
    window.resize(200, 100);
    release_held_work_after_paint(window);
    after_first_paint(&context, [&] { ran += 10; });
    auto gone = std::make_unique<QObject>();
    after_first_paint(gone.get(), [&] { ran += 100; });
    gone.reset();
    process_posted_events();
    EXPECT_EQ(ran, 1) << "the window has not painted";
    EXPECT_TRUE(work_held_for_paint());

    window.show();
    ASSERT_TRUE(wait_until([&] { return !work_held_for_paint(); }));
    EXPECT_EQ(ran, 11);
    after_first_paint(&context, [&] { ran += 1000; });
    EXPECT_EQ(ran, 1011);
}

// Each piece of held work gets its own turn of the event loop, so the window
// answers input between them; work held meanwhile waits its turn at the end.
TEST(FirstPaint, HeldWorkRunsOnePieceAtATurnWithEventsBetween)
{
    QObject context;
    std::vector<std::string> order;
    hold_work_until_painted();
    QWidget window;
    window.resize(200, 100);
    release_held_work_after_paint(window);
    after_first_paint(&context, [&] {
        order.push_back("first");
        QTimer::singleShot(0, &context, [&] { order.push_back("event"); });
        after_first_paint(&context, [&] { order.push_back("held by the first"); });
    });
    after_first_paint(&context, [&] { order.push_back("second"); });

    window.show();
    ASSERT_TRUE(wait_until([&] { return !work_held_for_paint(); }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "event", "second", "held by the first"}));
}
