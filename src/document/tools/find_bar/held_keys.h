#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>

class QEvent;
class QWidget;

namespace scrivlet {

// Holds the key presses and committed input of one window while an act
// waits for its result, and hands them on in order once it has, so each
// key does what it would have done had the act ended at once and none is
// lost. A key that went to the focus widget goes on to the focus widget of
// the moment it is handed on (the act or an earlier key may have moved the
// focus, as Escape in the find bar does); a key sent to a widget of its own
// goes on to that widget.
class HeldKeys : public QObject {
public:
    // Holds the keys of `widget`'s window.
    explicit HeldKeys(QWidget& widget);
    ~HeldKeys() override;
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    void hold();
    // Hands on what was held, in order, until a key handed on holds again.
    void release();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Held {
        std::unique_ptr<QEvent> event;
        QPointer<QWidget> receiver;
        bool to_focus = false;
    };
    void hand_on(Held held);
    void stop_watching();

    // The editor may be deleted before the bar that holds its keys.
    QPointer<QWidget> widget_;
    std::deque<Held> held_;
    bool holding_ = false;
    bool watching_ = false;
    // Handed on now: it passes, with what its receiver forwards of it.
    const QEvent* handing_on_ = nullptr;
};

} // namespace scrivlet
