/*
 * Brings the main window to the front, or ends the program by closing it; both accept a null
 * window.
 */
#include "src/tray/main_window_commands.h"

#include <QCoreApplication>
#include <QWidget>
#include <spdlog/spdlog.h>

#include "src/tray/tray_state.h"

namespace scrivlet::tray {

void show_main_window(QWidget* main_window)
{
    if (main_window == nullptr)
        return;
    main_window->show();
    // Clears only the minimised bit, so a maximised window comes back maximised.
    main_window->setWindowState(main_window->windowState() & ~Qt::WindowMinimized);
    main_window->raise();
    main_window->activateWindow();
    spdlog::debug("main window brought to the front");
}

void request_quit(QWidget* main_window)
{
    QUIT_REQUESTED.exchange(true);
    if (main_window == nullptr) {
        QCoreApplication::exit(0);
        return;
    }
    // With the window as context, the queued call is dropped if the window is destroyed first.
    QMetaObject::invokeMethod(
        main_window,
        [main_window] {
            // Closing a hidden window ends no event loop by itself: only the
            // last visible window's close does.
            const bool shown = main_window->isVisible();
            // An accepted close hides the window, so its visibility had to be read beforehand.
            if (main_window->close() && !shown)
                QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

} // namespace scrivlet::tray
