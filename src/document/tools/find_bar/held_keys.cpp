/*
 * Queues copies of key presses and input method events meant for one window between hold() and
 * release(), then sends them again in arrival order. An application-wide event filter catches
 * them; hold() installs it, and it comes off once nothing is held or waiting.
 */
#include "src/document/tools/find_bar/held_keys.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <utility>

namespace scrivlet {

HeldKeys::HeldKeys(QWidget& widget) : widget_(&widget)
{
}

HeldKeys::~HeldKeys()
{
    stop_watching();
}

void HeldKeys::hold()
{
    holding_ = true;
    if (watching_)
        return;
    // The application's filter sees a key before the key dispatcher's, which
    // was installed earlier, so a held shortcut waits too.
    qApp->installEventFilter(this);
    watching_ = true;
}

void HeldKeys::release()
{
    holding_ = false;
    // Handling a resent key may call hold() again; the rest then stay queued for the next
    // release().
    while (!holding_ && !held_.empty()) {
        Held next = std::move(held_.front());
        held_.pop_front();
        hand_on(std::move(next));
    }
    if (!holding_ && held_.empty())
        stop_watching();
}

void HeldKeys::hand_on(Held held)
{
    QWidget* focus = QApplication::focusWidget();
    QWidget* receiver = held.to_focus && focus ? focus : held.receiver.data();
    if (!receiver)
        return;
    // Restoring the previous value lets a nested release() run inside sendEvent() while the outer
    // event still passes the filter.
    const QEvent* outer = std::exchange(handing_on_, held.event.get());
    QCoreApplication::sendEvent(receiver, held.event.get());
    handing_on_ = outer;
}

void HeldKeys::stop_watching()
{
    if (!watching_)
        return;
    qApp->removeEventFilter(this);
    watching_ = false;
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::InputMethod)
        return false;
    // Keys arriving while older ones are still queued join the end, even after holding_ is
    // cleared, which keeps their order.
    if (event == handing_on_ || (!holding_ && held_.empty()))
        return false;
    auto* receiver = qobject_cast<QWidget*>(watched);
    if (!receiver || !widget_ || receiver->window() != widget_->window())
        return false;
    held_.push_back({std::unique_ptr<QEvent>(event->clone()), receiver, receiver == QApplication::focusWidget()});
    return true;
}

} // namespace scrivlet
