// The window's paint buffer on a real X server, where the window system
// makes it in shared memory.
#include "src/kit/executor.h"
#include "src/kit/first_paint.h"
#include "tests/support/private_x_server.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <sys/resource.h>

namespace {

long faults_of_this_thread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

} // namespace

// A window made as large as the screen right after it opens draws into
// pages already there, not into fresh ones it faults in while the user
// waits.
TEST(WindowBuffer, AWindowMadeAsLargeAsTheScreenAtOnceDrawsIntoPagesAlreadyThere)
{
    const auto log = std::filesystem::path(::testing::TempDir()) / "window-buffer-xvfb.log";
    const scrivlet::test::PrivateXServer server(log, "1600x1000x24");
    ASSERT_FALSE(server.display().empty());
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "test_kit_window_buffer";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    QWidget window;
    window.setGeometry(100, 100, 1280, 800);
    scrivlet::kit::prepare_window_buffer(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    scrivlet::kit::wait_for_background_work();

    const QSize screen = window.screen()->availableSize();
    const long before = faults_of_this_thread();
    window.resize(screen);
    window.repaint();
    QCoreApplication::processEvents();
    const long faults = faults_of_this_thread() - before;
    const long buffer_pages = long{screen.width()} * screen.height() * 4 / 4096;
    EXPECT_LT(faults, buffer_pages / 8) << "of " << buffer_pages << " pages";
    EXPECT_EQ(window.size(), screen);
}
