// The window's paint buffer on a real X server, where the window system
// makes it in shared memory.
#include "src/kit/executor.h"
#include "src/kit/first_paint.h"
#include "tests/support/private_x_server.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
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

// A window whose every pixel depends on its size, so that a stale or lost
// part of its buffer shows.
class Pattern : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, Qt::darkBlue);
        gradient.setColorAt(1, Qt::yellow);
        painter.fillRect(rect(), gradient);
        painter.drawLine(0, height(), width(), 0);
    }
};

// What the window's buffer holds, not drawn again, against a fresh paint.
void expect_buffer_shows_a_fresh_paint(QWidget& window)
{
    const auto* held = dynamic_cast<QImage*>(window.backingStore()->paintDevice());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->copy(window.rect()).convertToFormat(QImage::Format_RGB32),
        window.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// Minor faults of the UI thread while the window takes a new size and
// paints at it, and the pages of a buffer as large as the screen.
struct Faults {
    long taken = 0;
    long screen_pages = 0;
};

Faults resize_and_paint(QWidget& window, QSize size)
{
    scrivlet::kit::wait_for_background_work();
    const QSize screen = window.screen()->availableSize();
    const long before = faults_of_this_thread();
    window.resize(size);
    window.repaint();
    QCoreApplication::processEvents();
    return {faults_of_this_thread() - before, long{screen.width()} * screen.height() * 4 / 4096};
}

} // namespace

// A window made larger right after it opens, or after it was made narrower,
// draws into pages already there, not into fresh ones it faults in while
// the user waits.
TEST(WindowBuffer, AWindowMadeLargerDrawsIntoPagesAlreadyThere)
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

    Pattern window;
    window.setGeometry(100, 100, 1280, 800);
    scrivlet::kit::prepare_window_buffer(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QSize screen = window.screen()->availableSize();
    const Faults maximized = resize_and_paint(window, screen);
    EXPECT_LT(maximized.taken, maximized.screen_pages / 8) << "of " << maximized.screen_pages << " pages";
    EXPECT_EQ(window.size(), screen);
    expect_buffer_shows_a_fresh_paint(window);

    resize_and_paint(window, {960, 800});
    const Faults wider = resize_and_paint(window, {1500, 950});
    EXPECT_LT(wider.taken, wider.screen_pages / 8) << "of " << wider.screen_pages << " pages";
    EXPECT_EQ(window.size(), QSize(1500, 950));
    expect_buffer_shows_a_fresh_paint(window);
}
