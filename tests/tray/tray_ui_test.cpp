#include <gtest/gtest.h>

#include <thread>

#include <QAction>
#include <QByteArray>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "src/kit/first_paint.h"
#include "src/tray/close_hook.h"
#include "src/tray/pending_paths_task.h"
#include "src/tray/tray.h"
#include "src/tray/tray_icon.h"
#include "src/tray/tray_state.h"
#include "tests/support/qt_test_support.h"

using namespace scrivlet::tray;
using scrivlet::test::process_posted_events;
using scrivlet::test::pump_events;
using scrivlet::test::wait_until;

namespace {

// A main window that asks the tray's close hook, as the shell's does.
class HookedWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (!on_main_window_should_close(this))
            event->ignore();
    }
};

// The menu entry the user reads as `text`; the menu's order is tested once.
QAction* menu_action(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    return nullptr;
}

// The process-wide flags as one test needs them, put back afterwards.
class TrayStateTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        CLOSE_TO_TRAY = true;
        QUIT_REQUESTED = false;
        TRAY_ICON_VISIBLE = false;
    }
};

} // namespace

TEST_F(TrayStateTest, CloseHookHidesOnlyWhileTheIconCanBringTheWindowBack)
{
    struct Case {
        const char* name;
        bool close_to_tray;
        bool quit_requested;
        bool icon_visible;
        bool hides;
    };
    const Case cases[] = {
        {"hide to tray", true, false, true, true},
        {"quit requested", true, true, true, false},
        {"setting off", false, false, true, false},
        {"no icon", true, false, false, false},
    };
    for (const auto& c : cases) {
        CLOSE_TO_TRAY = c.close_to_tray;
        QUIT_REQUESTED = c.quit_requested;
        TRAY_ICON_VISIBLE = c.icon_visible;
        HookedWindow window;
        window.show();
        EXPECT_EQ(window.close(), !c.hides) << c.name;
        EXPECT_FALSE(window.isVisible()) << c.name;
    }
    EXPECT_TRUE(on_main_window_should_close(nullptr));
}

TEST_F(TrayStateTest, IconMenuShowsTheWindowAndQuits)
{
    HookedWindow window;
    TrayIcon icon(&window, nullptr);
    // The offscreen platform has no notification area: no icon image is
    // looked up for it either.
    EXPECT_FALSE(icon.added());
    EXPECT_FALSE(TRAY_ICON_VISIBLE);
    EXPECT_TRUE(icon.system_icon().icon().isNull());
    EXPECT_EQ(icon.system_icon().toolTip(), "Scrivlet - Markdown Editor");

    const auto actions = icon.menu().actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("显示主窗口"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("退出 Scrivlet"));

    actions[0]->trigger();
    EXPECT_TRUE(window.isVisible());
    window.hide();
    emit icon.system_icon().activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(window.isVisible());
    emit icon.system_icon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window.isVisible());
    window.showMinimized();
    emit icon.system_icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window.isMinimized());

    // Quit closes the window even though hiding to the tray is on.
    TRAY_ICON_VISIBLE = true;
    actions[1]->trigger();
    EXPECT_TRUE(QUIT_REQUESTED);
    EXPECT_TRUE(wait_until([&] { return !window.isVisible(); }));
}

TEST(PendingPathsTask, OpensBatchesOnTheUiThreadInOrderWhileTheShellLives)
{
    auto shell = std::make_unique<QObject>();
    std::vector<PathBatch> opened;
    bool on_ui_thread = true;
    ASSERT_TRUE(start_pending_paths_task(*shell, [&](const PathBatch& batch) {
        on_ui_thread = on_ui_thread && QThread::currentThread() == shell->thread();
        opened.push_back(batch);
    }));
    // One shell per process takes the channel.
    QObject other_shell;
    EXPECT_FALSE(start_pending_paths_task(other_shell, [](const PathBatch&) { FAIL(); }));

    const auto sender = PENDING_OPEN_CHANNEL.sender();
    ASSERT_TRUE(sender);
    std::thread([&] {
        EXPECT_TRUE(sender->send({"/a.md", "/b.md"}));
        EXPECT_TRUE(sender->send({"/c.md"}));
    }).join();
    EXPECT_TRUE(wait_until([&] { return opened.size() == 2; }));
    EXPECT_TRUE(on_ui_thread);
    EXPECT_EQ(opened, (std::vector<PathBatch>{{"/a.md", "/b.md"}, {"/c.md"}}));

    // Once the shell is gone a batch is no longer accepted.
    shell.reset();
    EXPECT_FALSE(sender->send({"/d.md"}));
    process_posted_events();
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(TrayStateTest, QuitEndsTheProgramWhileTheWindowIsHiddenToTheTray)
{
    HookedWindow window;
    TrayIcon icon(&window, nullptr);
    TRAY_ICON_VISIBLE = true;
    window.show();
    EXPECT_FALSE(window.close()) << "closing hides to the tray";
    ASSERT_FALSE(window.isVisible());

    // The event loop must end with status 0, not run on with no window.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safety.start(10000);
    QAction* quit = menu_action(icon.menu(), QStringLiteral("退出 Scrivlet"));
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(QUIT_REQUESTED);
}

// The icon's image and the display server's notification area are asked for
// only once the window has painted, so neither holds the first frame back.
TEST(TrayHost, AddsTheIconOnlyAfterTheWindowsFirstPaint)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    {
        scrivlet::kit::hold_work_until_painted();
        QWidget window;
        start_tray_thread(window);
        EXPECT_TRUE(window.findChildren<QSystemTrayIcon*>().isEmpty());
        scrivlet::kit::release_held_work_after_paint(window);
        window.show();
        EXPECT_TRUE(wait_until([&] { return window.findChildren<QSystemTrayIcon*>().size() == 1; }));
    }
    qputenv("XDG_RUNTIME_DIR", saved);
}
