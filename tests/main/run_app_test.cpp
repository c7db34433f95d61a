#include "src/main/run_app.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include "src/main/main_window_placeholder.h"
#include "src/main/window_bounds.h"

using namespace scrivlet;

TEST(RunApp, OpensTheCentredMainWindowHoldingTheRequest)
{
    const LaunchRequest request{{"a.md", "notes"}, std::nullopt};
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

    const auto* placeholder = dynamic_cast<const MainWindowPlaceholder*>(window.get());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->request(), request);
}
