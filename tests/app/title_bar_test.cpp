/*
 * Tests the title bar against a host that only records calls, so no shell window has to exist. A
 * click on the sidebar button arrives as a toggle count and a triggered menu item as an action
 * type, while the menu's enabled items are checked against the state that the host reports. The
 * host's lifetime object marks how long commands may still reach it.
 */
#include "src/app/title_bar.h"

#include "src/app/keymap/actions.h"

#include <QApplication>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace scrivlet;

// The title bar needs no shell: a host that records what it is asked.
class RecordingHost final : public TitleBarHost {
public:
    QObject& lifetime() override { return *alive; }
    FileMenuState file_menu_state() const override { return state; }
    void toggle_sidebar() override { ++sidebar_toggles; }
    void dispatch(const Action& action) override { dispatched.push_back(action.type()); }

    std::unique_ptr<QObject> alive = std::make_unique<QObject>();
    FileMenuState state;
    int sidebar_toggles = 0;
    std::vector<ActionType> dispatched;
};

QMenu* open_file_menu(TitleBar& bar)
{
    bar.render();
    bar.findChild<QToolButton*>(QStringLiteral("file-menu"))->click();
    return bar.findChild<QMenu*>(QStringLiteral("file-menu-popup"));
}

// Menu items carry their action's name as object name. The length is passed along, so the name
// need not end in a NUL.
QAction* item_named(QMenu* menu, ActionType type)
{
    const auto name = action_name(type);
    return menu->findChild<QAction*>(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
}

TEST(TitleBar, RunsItsCommandsThroughItsHostAndNothingOnceTheHostIsGone)
{
    RecordingHost host;
    host.state.large_view = true;
    QWidget window;
    TitleBar bar(host, &window);

    bar.findChild<QToolButton*>(QStringLiteral("titlebar-sidebar"))->click();
    EXPECT_EQ(host.sidebar_toggles, 1);

    QMenu* menu = open_file_menu(bar);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(item_named(menu, ActionType::LargeCopyViewport)->isEnabled()) << "the menu follows the host's state";
    EXPECT_FALSE(item_named(menu, ActionType::SaveFile)->isEnabled());
    item_named(menu, ActionType::LargeCopyViewport)->trigger();
    EXPECT_EQ(host.dispatched, std::vector<ActionType>{ActionType::LargeCopyViewport});
    // Removed first, so that the next lookup by name cannot find this popup again.
    delete menu;

    // A menu left open past the host's end runs nothing.
    menu = open_file_menu(bar);
    // Only the lifetime object dies here; the recorder itself lives on, so a command that still
    // got through would raise the count above 1.
    host.alive.reset();
    item_named(menu, ActionType::NewFile)->trigger();
    EXPECT_EQ(host.dispatched.size(), 1u);
    delete menu;
}

} // namespace
