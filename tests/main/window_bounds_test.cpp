/*
 * Checks, over a table of displays, that the first window is limited to 1280x800 and centred on
 * its display.
 */
#include "src/main/window_bounds.h"

#include <gtest/gtest.h>

using namespace scrivlet;

TEST(WindowBounds, CentredAtTheSmallerOfDisplayAndDefault)
{
    struct Case {
        std::optional<WindowBounds> display;
        WindowBounds window;
    };
    // 1920x1080 leaves 640 and 280 spare, so the origin is 320, 140; a display starting at -1920
    // moves it to -1600.
    const Case cases[] = {
        {WindowBounds{0, 0, 1920, 1080}, {320, 140, 1280, 800}},
        {WindowBounds{0, 0, 1366, 768}, {43, 0, 1280, 768}},
        {WindowBounds{0, 0, 1024, 600}, {0, 0, 1024, 600}},
        {WindowBounds{-1920, 0, 1920, 1080}, {-1600, 140, 1280, 800}},
        {WindowBounds{0, 0, 640, 480}, {0, 0, 640, 480}},
        {std::nullopt, {0, 0, 1280, 800}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(initial_window_bounds(c.display), c.window);
}
