/*
 * Answers a close request for the main window: each early return of true lets the close proceed,
 * and false is returned only once the window has been hidden.
 */
#include "src/tray/close_hook.h"

#include <QCoreApplication>
#include <QWidget>

#include "src/tray/tray_state.h"

namespace scrivlet::tray {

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

} // namespace scrivlet::tray
