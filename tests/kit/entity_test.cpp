/*
 * Checks that an Entity merges its notifications into one render request per turn of the event
 * loop, and that an EventSource calls a handler directly from send, for as long as its
 * Subscription is held.
 */
#include "src/kit/entity.h"
#include "src/kit/event_source.h"

#include "tests/support/qt_test_support.h"

#include <gtest/gtest.h>

using namespace scrivlet::kit;

TEST(Entity, NotifyCoalescesIntoOneRenderPerTurn)
{
    Entity entity;
    int renders = 0;
    QObject::connect(&entity, &Entity::render_requested, [&] { ++renders; });
    entity.notify();
    entity.notify();
    entity.notify();
    scrivlet::test::process_posted_events();
    EXPECT_EQ(renders, 1);
    entity.notify();
    scrivlet::test::process_posted_events();
    EXPECT_EQ(renders, 2);
}

TEST(EventSource, DroppedSubscriptionsAreNotCalled)
{
    EventSource<int> source;
    std::vector<int> first;
    std::vector<int> second;
    auto keep = source.subscribe([&](const int& v) { first.push_back(v); });
    {
        auto dropped = source.subscribe([&](const int& v) { second.push_back(v); });
        source.send(1);
    }
    source.send(2);
    EXPECT_EQ(first, (std::vector<int>{1, 2}));
    EXPECT_EQ(second, (std::vector<int>{1}));
}

TEST(EventSource, HandlerMayUnsubscribeWhileBeingCalled)
{
    EventSource<int> source;
    int calls = 0;
    Subscription self;
    // The handler resets its own subscription while send is still running, so the source must cope
    // with losing a handler in the middle of a delivery.
    self = source.subscribe([&](const int&) {
        ++calls;
        self.reset();
    });
    source.send(1);
    source.send(2);
    EXPECT_EQ(calls, 1);
}
