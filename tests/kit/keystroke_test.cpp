/*
 * Checks the path from key notation to action. Text is parsed into a sequence of keystrokes, key
 * events are reduced to the same Keystroke form, and the dispatcher matches keystrokes against
 * groups of bindings and passes the action's name to a handler. The dispatcher is one shared
 * instance that outlives each test, so a test installs its own handler and empties its group at
 * the end.
 */
#include "src/kit/key_dispatcher.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

using namespace scrivlet::kit;

namespace {

Keystroke stroke(Qt::KeyboardModifiers modifiers, int key)
{
    return Keystroke{modifiers, key};
}

} // namespace

TEST(Keystroke, ParsesTheNotation)
{
    EXPECT_EQ(
        parse_key_sequence("ctrl-shift-s"), (KeySequence{stroke(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S)}));
    EXPECT_EQ(parse_key_sequence("shift-alt-f"), (KeySequence{stroke(Qt::ShiftModifier | Qt::AltModifier, Qt::Key_F)}));
    EXPECT_EQ(parse_key_sequence("ctrl-,"), (KeySequence{stroke(Qt::ControlModifier, Qt::Key_Comma)}));
    EXPECT_EQ(parse_key_sequence("ctrl-["), (KeySequence{stroke(Qt::ControlModifier, Qt::Key_BracketLeft)}));
    // The first dash separates and the second is the key itself, so splitting at every dash would
    // lose it.
    EXPECT_EQ(parse_key_sequence("ctrl--"), (KeySequence{stroke(Qt::ControlModifier, Qt::Key_Minus)}));
    EXPECT_EQ(parse_key_sequence("ctrl-k ctrl-s"),
        (KeySequence{stroke(Qt::ControlModifier, Qt::Key_K), stroke(Qt::ControlModifier, Qt::Key_S)}));
    // In order: no keystroke at all, a modifier without a key, an unknown modifier, an unknown
    // key, and a good first keystroke followed by a bad one, which spoils the whole sequence.
    for (const char* bad : {"", "ctrl-", "hyper-s", "ctrl-shift-nothing", "ctrl-k bad-x"})
        EXPECT_FALSE(parse_key_sequence(bad).has_value()) << bad;
}

TEST(Keystroke, BacktabCountsAsShiftTab)
{
    // Qt reports Shift+Tab as its own key, Key_Backtab. It has to be turned back into Tab with
    // Shift, or a binding written as shift-tab would never match.
    QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(keystroke_of(backtab), *parse_key_sequence("ctrl-shift-tab")->begin());
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    // A modifier pressed alone is no keystroke, so holding Shift on the way to another key cannot
    // break a sequence.
    EXPECT_FALSE(keystroke_of(shift).has_value());
}

TEST(KeyDispatcher, RebindingAGroupWithdrawsItsEarlierBindings)
{
    auto& dispatcher = KeyDispatcher::instance();
    std::vector<std::string> dispatched;
    dispatcher.set_action_handler([&](const std::string& action) { dispatched.push_back(action); });
    dispatcher.bind_group("test", {{*parse_key_sequence("ctrl-s"), "Save"}});
    // Binding under the same group name replaces the group's whole list, so ctrl-s is no longer
    // handled although the action is the same.
    dispatcher.bind_group("test", {{*parse_key_sequence("ctrl-shift-k"), "Save"}});

    EXPECT_FALSE(dispatcher.handle(stroke(Qt::ControlModifier, Qt::Key_S)));
    EXPECT_TRUE(dispatcher.handle(stroke(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_K)));
    EXPECT_EQ(dispatched, std::vector<std::string>{"Save"});
    dispatcher.bind_group("test", {});
}

TEST(KeyDispatcher, SequencesWaitForTheirNextKeystroke)
{
    auto& dispatcher = KeyDispatcher::instance();
    std::vector<std::string> dispatched;
    dispatcher.set_action_handler([&](const std::string& action) { dispatched.push_back(action); });
    dispatcher.bind_group(
        "test", {{*parse_key_sequence("ctrl-k ctrl-s"), "Save"}, {*parse_key_sequence("ctrl-o"), "Open"}});

    // The start of a longer sequence is reported as handled though no action runs yet.
    EXPECT_TRUE(dispatcher.handle(stroke(Qt::ControlModifier, Qt::Key_K)));
    EXPECT_TRUE(dispatched.empty());
    EXPECT_TRUE(dispatcher.handle(stroke(Qt::ControlModifier, Qt::Key_S)));
    // A broken sequence lets its last keystroke count on its own.
    EXPECT_TRUE(dispatcher.handle(stroke(Qt::ControlModifier, Qt::Key_K)));
    // Ctrl-o does not continue the pending ctrl-k, so the sequence is given up and ctrl-o is
    // looked up afresh, which runs Open.
    EXPECT_TRUE(dispatcher.handle(stroke(Qt::ControlModifier, Qt::Key_O)));
    EXPECT_EQ(dispatched, (std::vector<std::string>{"Save", "Open"}));
    dispatcher.bind_group("test", {});
}

TEST(KeyDispatcher, KeysReachActionsBeforeTheFocusedWidget)
{
    auto& dispatcher = KeyDispatcher::instance();
    std::vector<std::string> dispatched;
    dispatcher.set_action_handler([&](const std::string& action) { dispatched.push_back(action); });
    dispatcher.bind_group("test", {{*parse_key_sequence("ctrl-shift-tab"), "PreviousTab"}});
    QWidget window;
    window.show();
    window.activateWindow();
    window.setFocus();
    // The test never calls handle itself: the key is sent to the window, and the dispatcher has to
    // catch it on the way.
    QTest::keyClick(&window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dispatched, std::vector<std::string>{"PreviousTab"});
    dispatcher.bind_group("test", {});
}
