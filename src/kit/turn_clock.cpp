/*
 * Measures turns of the event loop as differences between readings of one clock, kept in a single
 * shared record without a lock. The first question hooks the dispatcher, and each wait then closes
 * one turn and opens the next.
 */
#include "src/kit/turn_clock.h"

#include <QAbstractEventDispatcher>
#include <QObject>

#include <ctime>

namespace scrivlet::kit {
namespace {

double thread_processor_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct TurnStart {
    ThreadClock clock = thread_processor_ms;
    double at = 0;
    double previous = 0;
    bool watched = false;
};

TurnStart& turn_start()
{
    static TurnStart start;
    return start;
}

// The loop's dispatcher is made with the application, after any static:
// the wait is watched from the first question on.
void watch_waits()
{
    TurnStart& start = turn_start();
    if (start.watched)
        return;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    // Nothing is marked as watched here, so a later call tries again once a dispatcher exists.
    if (!dispatcher)
        return;
    start.watched = true;
    start.at = start.clock();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] {
        TurnStart& waiting = turn_start();
        const double now = waiting.clock();
        // With a start at 100 ms and a reading of 112, the finished turn spent 12 and the next
        // counts from 112.
        waiting.previous = now - waiting.at;
        waiting.at = now;
    });
}

} // namespace

double turn_spent_ms()
{
    watch_waits();
    const TurnStart& start = turn_start();
    return start.clock() - start.at;
}

double previous_turn_spent_ms()
{
    watch_waits();
    return turn_start().previous;
}

void count_turns_with(ThreadClock clock)
{
    TurnStart& start = turn_start();
    start.clock = clock ? clock : thread_processor_ms;
    // Readings of different clocks cannot be subtracted, so the start is taken anew.
    start.at = start.clock();
    start.previous = 0;
    watch_waits();
}

} // namespace scrivlet::kit
