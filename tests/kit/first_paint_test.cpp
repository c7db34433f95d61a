#include "src/kit/first_paint.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

using namespace scrivlet::kit;
using scrivlet::test::PaintCounter;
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

// A held window whose display server says it has taken the first frame
// only when the test calls `take_frame`.
struct WindowWithSlowServer {
    explicit WindowWithSlowServer(std::chrono::milliseconds repaint_hold)
    {
        watch_frame_taken_with([this](std::function<void()> taken) { take_frame = std::move(taken); }, repaint_hold);
        hold_work_until_painted();
        window.resize(200, 100);
        release_held_work_after_paint(window);
    }
    ~WindowWithSlowServer() { watch_frame_taken_with({}); }

    void show_until_painted()
    {
        window.show();
        ASSERT_TRUE(wait_until([&] { return static_cast<bool>(take_frame); }));
    }

    std::function<void()> take_frame;
    QWidget window;
    const PaintCounter counter{&window};
};

// A repaint asked for before the display server has taken the first frame
// (the caret shown as the window takes the focus) would wait inside the
// paint for the server to finish with the frame, and the window with it:
// it is made once the frame is taken, before the held work.
TEST(FirstPaint, RepaintsAskedBeforeTheFirstFrameIsTakenAreMadeOnceItIs)
{
    WindowWithSlowServer held(std::chrono::hours(1));
    QObject context;
    int paints_before_work = 0;
    after_first_paint(&context, [&] { paints_before_work = held.counter.paints; });

    held.show_until_painted();
    ASSERT_EQ(held.counter.paints, 1);
    held.window.update();
    process_posted_events();
    EXPECT_EQ(held.counter.paints, 1) << "the server has not taken the first frame";

    held.take_frame();
    ASSERT_TRUE(wait_until([&] { return !work_held_for_paint(); }));
    EXPECT_EQ(paints_before_work, 2);
    held.window.update();
    process_posted_events();
    EXPECT_EQ(held.counter.paints, 3) << "later repaints are not held";
}

// The answer that the frame is taken comes by way of the background pool,
// which long jobs can fill: repaints asked for meanwhile are still made.
TEST(FirstPaint, RepaintsAreMadeWhileTheFrameIsNotKnownTaken)
{
    WindowWithSlowServer held(std::chrono::milliseconds(1));
    held.show_until_painted();
    held.window.update();
    EXPECT_TRUE(wait_until([&] { return held.counter.paints == 2; }));
    EXPECT_TRUE(work_held_for_paint()) << "the held work still waits for the frame";
    held.take_frame();
    EXPECT_TRUE(wait_until([&] { return !work_held_for_paint(); }));
}
