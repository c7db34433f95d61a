/*
 * Moves a fake clock by hand inside two turns of an event loop: the first adds 7 and the second 2,
 * so the turn times read 7 then 2, and the previous turn's 0 then 7.
 */
#include "src/kit/turn_clock.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <vector>

using namespace scrivlet::kit;

namespace {
// It lives at namespace scope so that the clock lambda can read it without a capture.
double fake_now = 0;
}

TEST(TurnClock, CountsFromTheLoopsLastWait)
{
    fake_now = 100;
    count_turns_with([] { return fake_now; });
    std::vector<double> spent;
    std::vector<double> before;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        fake_now += 7;
        spent.push_back(turn_spent_ms());
        before.push_back(previous_turn_spent_ms());
        // The loop waits again before the next turn.
        QTimer::singleShot(0, &loop, [&] {
            fake_now += 2;
            spent.push_back(turn_spent_ms());
            before.push_back(previous_turn_spent_ms());
            loop.quit();
        });
    });
    loop.exec();
    count_turns_with(nullptr);
    EXPECT_EQ(spent, (std::vector<double>{7, 2}));
    EXPECT_EQ(before, (std::vector<double>{0, 7}));
}
