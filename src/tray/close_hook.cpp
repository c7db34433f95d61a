#include "src/tray/close_hook.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "src/tray/tray_state.h"

namespace scrivlet::tray {
namespace {

class CloseHook : public QObject {
public:
    explicit CloseHook(QWidget& main_window) : QObject(&main_window), main_window_(&main_window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != main_window_ || event->type() != QEvent::Close)
            return false;
        if (on_main_window_should_close(main_window_))
            return false;
        event->ignore();
        return true;
    }

private:
    QPointer<QWidget> main_window_;
};

} // namespace

bool on_main_window_should_close(QWidget* main_window)
{
    if (QCoreApplication::instance() == nullptr || QCoreApplication::closingDown() || main_window == nullptr)
        return true;
    if (QUIT_REQUESTED.load())
        return true;
    if (!CLOSE_TO_TRAY.load())
        return true;
    if (!TRAY_ICON_VISIBLE.load())
        return true;
    main_window->hide();
    return false;
}

void install_close_hook(QWidget& main_window)
{
    main_window.installEventFilter(new CloseHook(main_window));
}

} // namespace scrivlet::tray
