#include "src/kit/first_paint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <utility>
#include <vector>

namespace scrivlet::kit {
namespace {

struct HeldWork {
    QPointer<QObject> context;
    std::function<void()> work;
};

bool held = false;
std::vector<HeldWork>& held_work()
{
    static std::vector<HeldWork> list;
    return list;
}

void release_held_work()
{
    held = false;
    // Work may hold more work; it runs now, since the gate is open.
    auto list = std::exchange(held_work(), {});
    for (auto& item : list) {
        if (item.context)
            item.work();
    }
}

class FirstPaintGate : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // The paint is flushed to the window system when this event
            // returns; the held work follows it.
            QTimer::singleShot(0, this, [this] {
                release_held_work();
                deleteLater();
            });
        }
        return false;
    }
};

} // namespace

void hold_work_until_painted()
{
    held = true;
}

void release_held_work_after_paint(QWidget& window)
{
    if (held)
        window.installEventFilter(new FirstPaintGate(&window));
}

bool work_held_for_paint()
{
    return held;
}

void after_first_paint(QObject* context, std::function<void()> work)
{
    if (!held) {
        work();
        return;
    }
    held_work().push_back({context, std::move(work)});
}

} // namespace scrivlet::kit
