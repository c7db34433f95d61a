#include "src/main/startup_probe.h"

#include <cstdlib>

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
            QTimer::singleShot(0, [] { std::_Exit(0); });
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
