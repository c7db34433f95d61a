/*
 * Brings up the main window in a fixed order: theme registry, key bindings and translations first,
 * then the window with its size and paint hooks, and only then show(). The process ends when no
 * native window comes of it, so the caller receives a window that is already shown. A QApplication
 * has to exist, because the screen and the widgets depend on it.
 */
#include "src/main/run_app.h"

#include <cmath>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <spdlog/spdlog.h>

#include "src/app/keymap/default_shortcuts.h"
#include "src/app/main_window.h"
#include "src/kit/first_paint.h"
#include "src/kit/theme_registry.h"
#include "src/main/fatal.h"
#include "src/main/qt_translations.h"
#include "src/main/startup_probe.h"
#include "src/main/window_bounds.h"

namespace scrivlet {
namespace {

std::optional<WindowBounds> primary_display_bounds()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return std::nullopt;
    const QRect geometry = screen->geometry();
    return WindowBounds{static_cast<float>(geometry.x()), static_cast<float>(geometry.y()),
        static_cast<float>(geometry.width()), static_cast<float>(geometry.height())};
}

// Rounds to the nearest pixel, halves away from zero, where a plain cast would cut towards zero:
// -0.5 becomes -1, not 0.
QRect to_rect(const WindowBounds& bounds)
{
    return QRect(static_cast<int>(std::lround(bounds.x)), static_cast<int>(std::lround(bounds.y)),
        static_cast<int>(std::lround(bounds.width)), static_cast<int>(std::lround(bounds.height)));
}

} // namespace

std::unique_ptr<MainWindow> run_app(LaunchRequest request)
{
    // The kit's registries exist before any binding or window; the default
    // bindings are in force before the window opens.
    kit::ThemeRegistry::instance();
    apply_keymap({});
    install_qt_translations();

    // The window paints before the launch's slower work.
    kit::hold_work_until_painted();
    auto window = create_main_window(ShellLaunch{std::move(request.paths), std::move(request.engine_editor_file)});
    window->setMinimumSize(static_cast<int>(minimum_window_width), static_cast<int>(minimum_window_height));
    window->setGeometry(to_rect(initial_window_bounds(primary_display_bounds())));
    kit::prepare_window_buffer(*window);
    kit::release_held_work_after_paint(*window);
    // Comes before show() so that its event filter sees the first paint.
    exit_after_first_paint_if_requested(*window);
    window->show();
    // The native window is there by the time show() returns at the latest, so the test has to
    // follow it.
    if (window->windowHandle() == nullptr || window->windowHandle()->handle() == nullptr)
        exit_fatal("failed to open the main window: the window system created no window");
    window->activateWindow();
    spdlog::info("main window shown");
    return window;
}

} // namespace scrivlet
