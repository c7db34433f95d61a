#pragma once

#include <QPaintEvent>
#include <QWidget>

namespace scrivlet::kit {

// Holds a widget's repaints for a scope: what is asked for meanwhile is
// dropped, and lifting the hold asks for nothing (unlike setUpdatesEnabled,
// which repaints the whole widget). Without `hold` it holds nothing.
class RepaintsHeld {
public:
    explicit RepaintsHeld(QWidget& widget, bool hold = true)
        : widget_(widget),
          held_(hold && !widget.testAttribute(Qt::WA_UpdatesDisabled))
    {
        if (held_)
            widget_.setAttribute(Qt::WA_UpdatesDisabled, true);
    }
    ~RepaintsHeld()
    {
        if (held_)
            widget_.setAttribute(Qt::WA_UpdatesDisabled, false);
    }
    RepaintsHeld(const RepaintsHeld&) = delete;
    RepaintsHeld& operator=(const RepaintsHeld&) = delete;

private:
    QWidget& widget_;
    const bool held_;
};

// A paint of the whole widget: what is asked for while it runs, before it
// draws, needs no paint after it.
inline bool paints_whole(const QWidget& widget, const QEvent& event)
{
    return event.type() == QEvent::Paint && static_cast<const QPaintEvent&>(event).rect().contains(widget.rect());
}

} // namespace scrivlet::kit
