#include <thread>

#include "src/document/document_view.h"
#include "src/main/tray_connection.h"
#include "src/tray/host_name.h"
#include "src/tray/tray_state.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/qt_test_support.h"

namespace fs = std::filesystem;
using namespace scrivlet;

namespace {

class TrayConnectionTest : public test::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
    }
    void TearDown() override
    {
        tray::CLOSE_TO_TRAY = true;
        tray::TRAY_ICON_VISIBLE = false;
        ShellTest::TearDown();
    }

    static void hand_over(tray::PathBatch batch)
    {
        const auto sender = tray::PENDING_OPEN_CHANNEL.sender();
        ASSERT_TRUE(sender);
        std::thread([&] { EXPECT_TRUE(sender->send(std::move(batch))); }).join();
    }
};

} // namespace

// One process has one tray and one channel, so this is one test.
TEST_F(TrayConnectionTest, HandedOverPathsOpenAsTabsAndClosingHidesToTheTray)
{
    write_settings({{"close_to_tray", false}});
    const fs::path a = write_file("a.md", "# a");
    const fs::path b = write_file("b.txt", "b");
    MainWindow& window = open_window({a});
    connect_main_window_to_tray(window);
    EXPECT_FALSE(tray::CLOSE_TO_TRAY);
    EXPECT_TRUE(tray::TRAY_THREAD_STARTED);

    // In order, the last one active; an open path only comes to the front.
    hand_over({b, a, docs() / "gone.md"});
    ASSERT_TRUE(test::wait_until([&] { return shell().tab_count() == 2; }));
    EXPECT_EQ(tab_titles(), (std::vector<std::string>{"a.md", "b.txt"}));
    EXPECT_EQ(shell().tabs_controller().active(), 0u);
    hand_over({b});
    ASSERT_TRUE(test::wait_until([&] { return shell().tabs_controller().active() == 1; }));
    EXPECT_EQ(shell().tab_count(), 2u);

    // Hidden, not closed, while the setting is on and an icon can bring
    // the window back.
    tray::CLOSE_TO_TRAY = true;
    tray::TRAY_ICON_VISIBLE = true;
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    window.show();
    tray::TRAY_ICON_VISIBLE = false;
    EXPECT_TRUE(window.close());

    // The host ends with its window and takes its socket along.
    const fs::path socket = root_ / "runtime" / tray::tray_host_class_name();
    EXPECT_TRUE(fs::is_socket(socket));
    window_.reset();
    EXPECT_FALSE(fs::exists(socket));
}
