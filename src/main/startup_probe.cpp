#include "src/main/startup_probe.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace scrivlet {
namespace {

class FirstPaintProbe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The paint is flushed to the window system when this event returns.
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, [] {
                // The UI thread's own time, which other programs' load on
                // the machine does not inflate.
                timespec cpu{};
                ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
                std::printf("%.3f\n", static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6);
                std::fflush(stdout);
                std::_Exit(0);
            });
        return false;
    }
};

} // namespace

void exit_after_first_paint_if_requested(QWidget& window)
{
    if (std::getenv("SCRIVLET_EXIT_AFTER_SHOW") == nullptr)
        return;
    window.installEventFilter(new FirstPaintProbe(&window));
}

} // namespace scrivlet
