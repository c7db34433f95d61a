#include "src/kit/first_paint.h"

#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <deque>
#include <utility>

namespace scrivlet::kit {
namespace {

struct HeldWork {
    QPointer<QObject> context;
    std::function<void()> work;
};

bool held = false;
std::deque<HeldWork>& held_work()
{
    static std::deque<HeldWork> list;
    return list;
}

// One piece of held work per turn of the event loop, so that the window
// answers input and repaints between the pieces; work held meanwhile joins
// the end of the queue and the gate stays shut until it is empty.
void run_held_work(QObject* gate)
{
    while (!held_work().empty()) {
        HeldWork item = std::move(held_work().front());
        held_work().pop_front();
        if (!item.context)
            continue;
        item.work();
        break;
    }
    if (held_work().empty()) {
        held = false;
        gate->deleteLater();
        return;
    }
    QTimer::singleShot(0, gate, [gate] { run_held_work(gate); });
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
            QTimer::singleShot(0, this, [this] { run_held_work(this); });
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

void prepare_window_buffer(QWidget& window)
{
    window.winId();
    QBackingStore* store = window.backingStore();
    if (!store)
        return;
    // The same size the first paint asks for, so that it keeps this buffer.
    store->resize(window.size());
    auto* image = dynamic_cast<QImage*>(store->paintDevice());
    if (image && !image->isNull())
        std::memset(image->bits(), 0, static_cast<std::size_t>(image->sizeInBytes()));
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
