#include "src/main/run_app.h"

#include <cmath>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <spdlog/spdlog.h>

#include "src/main/fatal.h"
#include "src/main/main_window_placeholder.h"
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

QRect to_rect(const WindowBounds& bounds)
{
    return QRect(static_cast<int>(std::lround(bounds.x)), static_cast<int>(std::lround(bounds.y)),
                 static_cast<int>(std::lround(bounds.width)), static_cast<int>(std::lround(bounds.height)));
}

} // namespace

std::unique_ptr<QWidget> run_app(LaunchRequest request)
{
    // Key bindings and the shell's construction join here with their issues.
    auto window = std::make_unique<MainWindowPlaceholder>(std::move(request));
    window->setWindowTitle(QStringLiteral("Scrivlet"));
    window->setMinimumSize(static_cast<int>(kMinimumWindowWidth), static_cast<int>(kMinimumWindowHeight));
    window->setGeometry(to_rect(initial_window_bounds(primary_display_bounds())));
    exit_after_first_paint_if_requested(*window);
    window->show();
    if (window->windowHandle() == nullptr || window->windowHandle()->handle() == nullptr)
        exit_fatal("failed to open the main window: the window system created no window");
    window->activateWindow();
    spdlog::info("main window shown");
    return window;
}

} // namespace scrivlet
