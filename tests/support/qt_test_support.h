#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>

namespace scrivlet::test {

// Runs the event loop until `done` holds or `timeout_ms` passes; returns
// whether it held.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000);

// Runs the event loop for `ms` milliseconds, and at least one turn.
void pump_events(int ms);

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

} // namespace scrivlet::test
