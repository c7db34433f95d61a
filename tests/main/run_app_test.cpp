#include "src/main/run_app.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "src/app/main_window.h"
#include "src/main/window_bounds.h"

using namespace scrivlet;

TEST(RunApp, OpensTheCentredMainWindowWithTheShell)
{
    const auto profile = std::filesystem::temp_directory_path() / ("scrivlet-run-app-" + std::to_string(::getpid()));
    setenv("SCRIVLET_PROFILE_DIR", profile.c_str(), 1);
    const LaunchRequest request{{}, std::nullopt};
    const auto window = run_app(request);

    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Scrivlet"));
    EXPECT_EQ(window->minimumSize(), QSize(800, 520));
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    const WindowBounds expected = initial_window_bounds(WindowBounds{
        float(display.x()), float(display.y()), float(display.width()), float(display.height())});
    EXPECT_EQ(window->pos(), QPoint(int(expected.x), int(expected.y)));
    EXPECT_EQ(window->width(), std::max(800, int(expected.width)));
    EXPECT_EQ(window->height(), std::max(520, int(expected.height)));

    auto* main_window = dynamic_cast<MainWindow*>(window.get());
    ASSERT_NE(main_window, nullptr);
    EXPECT_EQ(main_window->objectName(), QStringLiteral("main-window"));
    EXPECT_EQ(main_window->shell().tab_count(), 0u);
    std::filesystem::remove_all(profile);
    unsetenv("SCRIVLET_PROFILE_DIR");
}
