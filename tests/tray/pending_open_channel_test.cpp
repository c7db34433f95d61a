/*
 * Checks that batches queue up in sending order, even before the receiver is taken, and that
 * sending fails once the receiver is gone.
 */
#include <gtest/gtest.h>

#include <thread>

#include "src/tray/pending_open_channel.h"

using namespace scrivlet::tray;

TEST(PendingOpenChannel, CarriesBatchesInOrderToItsOneReceiver)
{
    PendingOpenChannel channel;
    EXPECT_FALSE(channel.sender());
    EXPECT_FALSE(channel.take_receiver());

    channel.create();
    const auto sender = channel.sender();
    ASSERT_TRUE(sender);
    // Batches sent before the receiver is taken wait for it.
    EXPECT_TRUE(sender->send({"/a"}));

    // A second create() must keep the existing queue: "/a", sent before it, still arrives below.
    channel.create();
    auto receiver = channel.take_receiver();
    ASSERT_TRUE(receiver);
    EXPECT_FALSE(channel.take_receiver());

    int wakeups = 0;
    // Set after "/a" was queued, so only the two later sends are counted: three batches, two
    // wakeups.
    receiver->set_wakeup([&] { ++wakeups; });
    std::thread([&] {
        EXPECT_TRUE(sender->send({"/b", "/c"}));
        EXPECT_TRUE(sender->send({"/d"}));
    }).join();
    EXPECT_EQ(wakeups, 2);
    EXPECT_EQ(receiver->try_receive(), (PathBatch{"/a"}));
    EXPECT_EQ(receiver->try_receive(), (PathBatch{"/b", "/c"}));
    EXPECT_EQ(receiver->try_receive(), (PathBatch{"/d"}));
    EXPECT_FALSE(receiver->try_receive());

    // Without its receiver the channel takes nothing more.
    receiver.reset();
    EXPECT_FALSE(sender->send({"/e"}));
    EXPECT_EQ(wakeups, 2);
}
