/*
 * Helpers that let Qt tests wait for, hurry or count work without running the application's main
 * loop. They turn the event loop by hand on the calling thread, and those that end background work
 * alternate between waiting for it and delivering what it posted. The temporary profile ties its
 * folder and environment variable to its own lifetime.
 */
#include "tests/support/qt_test_support.h"

#include "src/kit/executor.h"

#include <QAction>
#include <QBackingStore>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <unistd.h>

namespace scrivlet::test {

bool wait_until(const std::function<bool()>& done, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        // The condition is asked before the deadline, so it is tested once even with a timeout of
        // 0.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void pump_events(int ms)
{
    // At least one turn, even when the thread was held past the deadline.
    QDeadlineTimer deadline(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    } while (!deadline.hasExpired());
}

void process_posted_events()
{
    // What a delivery posts is delivered too; such chains are short.
    constexpr int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

QImage held_by_window(QWidget& window, const QWidget& widget)
{
    process_posted_events();
    // The window must have been shown and be drawn by the raster engine, where the backing store
    // is a QImage. The copy keeps the picture when the window paints again.
    const auto* shown = dynamic_cast<QImage*>(window.backingStore()->paintDevice());
    return shown->copy(QRect(widget.mapTo(&window, QPoint()), widget.size()));
}

int paints_of_one_repaint(QWidget& widget)
{
    PaintCounter counter(&widget);
    widget.repaint();
    // The order matters: an UpdateLater event makes the widget call update(), which can post the
    // UpdateRequest sent next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    return counter.paints;
}

void finish_background_work()
{
    // Delivering results may start new work, so one wait is not enough.
    do {
        kit::wait_for_background_work();
        process_posted_events();
    } while (kit::background_work_running());
}

int turns_while(const std::function<bool()>& busy, int most)
{
    int turns = 0;
    for (; turns < most && busy(); ++turns)
        QCoreApplication::processEvents();
    // A result equal to `most` means the limit was reached, and busy() may still hold.
    return turns;
}

void run_delayed_work_now(QObject& owner)
{
    for (QTimer* timer : owner.findChildren<QTimer*>(QLatin1String(kit::delayed_work_timer))) {
        // Idle timers are left alone, so only work already pending is brought forward. The
        // interval stays 0 afterwards.
        if (timer->isActive())
            timer->start(0);
    }
    process_posted_events();
    finish_background_work();
}

QAction* menu_item(const QMenu& menu, const QString& label)
{
    for (QAction* action : menu.actions()) {
        // Menu text may carry a shortcut after a tab: "Save\tCtrl+S" matches the label "Save".
        if (!action->isSeparator() && action->text().section(QLatin1Char('\t'), 0, 0) == label)
            return action;
    }
    return nullptr;
}

TemporaryProfile::TemporaryProfile(const std::string& name)
    : root_(std::filesystem::temp_directory_path() / ("scrivlet-" + name + "-" + std::to_string(::getpid())))
{
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "docs");
    setenv("SCRIVLET_PROFILE_DIR", root_.c_str(), 1);
}

TemporaryProfile::~TemporaryProfile()
{
    // Work still running could use the profile, so it ends before the variable and the folder go.
    kit::wait_for_background_work();
    unsetenv("SCRIVLET_PROFILE_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

} // namespace scrivlet::test
