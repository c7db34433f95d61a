#include "src/kit/first_paint.h"

#include "src/kit/executor.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/xcb.h>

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

void run_held_work(QObject* gate);

// A zero timer, not a posted call: it fires once the window system's events
// and the posted events (repaints among them) have been handled, where a
// posted call would run in the same turn as the paint before it.
void run_next_piece(QObject* gate)
{
    auto* timer = new QTimer(gate);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, gate, [gate, timer] {
        timer->deleteLater();
        run_held_work(gate);
    });
    timer->start(0);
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
    run_next_piece(gate);
}

FrameTakenWatch& frame_taken_watch()
{
    static FrameTakenWatch watch;
    return watch;
}

std::chrono::milliseconds& longest_repaint_hold()
{
    static std::chrono::milliseconds bound = default_repaint_hold;
    return bound;
}

// Asks the display server a question after the frame: it answers in order,
// so the answer comes once it has taken the frame.
void ask_server_after_frame(std::function<void()> taken)
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        taken();
        return;
    }
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection);
    xcb_flush(connection);
    run_on_pool([connection, cookie, taken = std::move(taken)] {
        std::free(xcb_get_input_focus_reply(connection, cookie, nullptr));
        taken();
    });
}

// The held work starts once the display server has taken the first frame.
// Until then any paint waits for the server to finish copying it, and the
// window's answers to input queue behind it; a piece of work started
// meanwhile only adds its own time to that wait. So do repaints asked for
// meanwhile (the caret shown as the window takes the focus, a scroll bar's
// new range): they are held and made once the frame is taken, when the
// window answers input while the server is still busy with the frame. The
// answer comes by way of the background pool, which long jobs can fill: the
// repaints are held no longer than a bound, so the window never stops
// showing what is typed.
class FirstPaintGate : public QObject {
public:
    explicit FirstPaintGate(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // The paint is flushed to the window system when this event
            // returns; the held work follows it.
            QTimer::singleShot(0, this, [this] { wait_for_frame(); });
            QTimer::singleShot(longest_repaint_hold(), this, [this] { stop_holding_repaints(); });
        } else if (event->type() == QEvent::UpdateRequest && painted_) {
            repaint_held_ = true;
            return true;
        }
        return false;
    }

private:
    void wait_for_frame()
    {
        const auto taken = [guard = QPointer<QObject>(this)] {
            post_to_ui(guard, [guard] { static_cast<FirstPaintGate*>(guard.data())->frame_taken(); });
        };
        if (frame_taken_watch())
            frame_taken_watch()(taken);
        else
            ask_server_after_frame(taken);
    }

    void stop_holding_repaints()
    {
        window_.removeEventFilter(this);
        if (std::exchange(repaint_held_, false))
            QCoreApplication::postEvent(&window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }

    void frame_taken()
    {
        stop_holding_repaints();
        run_next_piece(this);
    }

    QWidget& window_;
    bool painted_ = false;
    bool repaint_held_ = false;
};

qint64 pixels(QSize size)
{
    return qint64{size.width()} * size.height();
}

// The buffer a window of `size` should have: as large as the screen's free
// area, as far as the window keeps it (the window system makes a window's
// buffer anew once the window needs less than half of it).
QSize buffer_room(QSize size, QSize free_area)
{
    if (free_area.width() <= 0 || pixels(free_area) <= pixels(size))
        return size;
    const qint64 kept_rows = (2 * pixels(size) - 1) / free_area.width();
    return {free_area.width(), static_cast<int>(std::min<qint64>(free_area.height(), kept_rows))};
}

struct BufferBytes {
    uchar* start = nullptr;
    std::size_t size = 0;
};

// Sizes the buffer and reads where its pixels lie.
std::optional<BufferBytes> buffer_bytes(QBackingStore& store, QSize size)
{
    store.resize(size);
    auto* image = dynamic_cast<QImage*>(store.paintDevice());
    if (!image || image->isNull())
        return std::nullopt;
    return BufferBytes{image->bits(), static_cast<std::size_t>(image->sizeInBytes())};
}

// Faults the pages past the window's own in without writing to them, off
// the UI thread: the paint meanwhile draws only into the pages before.
void touch_in_background(BufferBytes room, std::size_t in_use)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t from = (in_use + page - 1) / page * page;
    if (from >= room.size)
        return;
    run_on_pool([start = room.start + from, size = room.size - from] { ::madvise(start, size, MADV_POPULATE_WRITE); });
}

// Keeps room in the window's buffer for the window to grow into. The window
// system makes a window's buffer anew whenever the window outgrows it or
// needs less than half of it, and the paint after that faults the fresh
// pages in one by one: tens of milliseconds for a large window on a busy
// machine, each time the window is made larger. So whenever a resize would
// have the buffer made anew, it is made at once with room around the new
// size, and the pages past the window's own are faulted in off the UI
// thread. Every resize repaints the whole window, so nothing drawn is lost.
class BufferRoom : public QObject {
public:
    explicit BufferRoom(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

    // The buffer for a window of `size`, the pages past the window's own
    // being faulted in; empty without one.
    std::optional<BufferBytes> make(QSize size)
    {
        QBackingStore* store = window_.backingStore();
        const QScreen* screen = window_.screen();
        if (!store || !screen)
            return std::nullopt;
        const QSize room = buffer_room(size, screen->availableSize());
        // A buffer of a pixel drops the one before, so that the next is
        // made at the room's size whatever size the one before had.
        store->resize(QSize(1, 1));
        const std::optional<BufferBytes> made = buffer_bytes(*store, room);
        // The same size the next paint asks for, so that it keeps this buffer.
        const std::optional<BufferBytes> shown = buffer_bytes(*store, size);
        if (!made || !shown || made->start != shown->start) {
            // A window system that does not keep a larger buffer gains
            // nothing from one, and would be sized three times a resize.
            window_.removeEventFilter(this);
            return shown;
        }
        room_pixels_ = pixels(room);
        touch_in_background(*made, shown->size);
        return shown;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &window_ || event->type() != QEvent::Resize)
            return false;
        const qint64 needed = pixels(static_cast<QResizeEvent*>(event)->size());
        if (needed > room_pixels_ || 2 * needed <= room_pixels_)
            make(static_cast<QResizeEvent*>(event)->size());
        return false;
    }

private:
    QWidget& window_;
    qint64 room_pixels_ = 0;
};

} // namespace

void hold_work_until_painted()
{
    held = true;
}

void release_held_work_after_paint(QWidget& window)
{
    if (held)
        new FirstPaintGate(window);
}

void prepare_window_buffer(QWidget& window)
{
    window.winId();
    if (const std::optional<BufferBytes> shown = (new BufferRoom(window))->make(window.size()))
        std::memset(shown->start, 0, shown->size);
}

void watch_frame_taken_with(FrameTakenWatch watch, std::chrono::milliseconds repaint_hold)
{
    frame_taken_watch() = std::move(watch);
    longest_repaint_hold() = repaint_hold;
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
