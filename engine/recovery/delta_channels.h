#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/errors.h"

namespace scrivlet::engine {

// A wake-up channel that holds at most one message. The document side sends;
// the writer thread receives until the sender is gone.
class WakeChannel {
public:
    enum class Wait { Woken, TimedOut, Disconnected };

    // False when the receiver is gone. A full channel counts as sent.
    bool send();
    // Blocks for a wake-up; a pending one is delivered even after the sender left.
    Wait receive();
    Wait receive_for(std::chrono::milliseconds timeout);
    // Blocks for a wake-up while `waiting` holds; it is asked again after
    // each `recheck`, for a clock that is not the system's.
    Wait receive_while(const std::function<bool()>& waiting);
    void recheck();

    void close_sender();
    void close_receiver();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;
    bool sender_open_ = true;
    bool receiver_open_ = true;
};

// Closes its side of a channel when it goes away.
template <class Channel, void (Channel::*Close)()>
class ChannelEnd {
public:
    explicit ChannelEnd(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    ChannelEnd(ChannelEnd&&) noexcept = default;
    ChannelEnd& operator=(ChannelEnd&& other) noexcept
    {
        if (this != &other) {
            close();
            channel_ = std::move(other.channel_);
        }
        return *this;
    }
    ~ChannelEnd() { close(); }

    Channel& operator*() const { return *channel_; }
    Channel* operator->() const { return channel_.get(); }

private:
    void close()
    {
        if (channel_)
            ((*channel_).*Close)();
    }

    std::shared_ptr<Channel> channel_;
};

using WakeSender = ChannelEnd<WakeChannel, &WakeChannel::close_sender>;
using WakeReceiver = ChannelEnd<WakeChannel, &WakeChannel::close_receiver>;

// A writer thread owned by the document side. Ending it closes the wake-up
// sender, so the writer carries out the job in hand and ends, and then joins
// it: no writer outlives its document, nor `main`.
class WriterThread {
public:
    WriterThread() = default;
    WriterThread(std::shared_ptr<WakeChannel> wake, std::jthread thread)
        : wake_(std::move(wake)),
          thread_(std::move(thread))
    {
    }
    WriterThread(WriterThread&&) noexcept = default;
    WriterThread& operator=(WriterThread&& other) noexcept
    {
        if (this != &other) {
            stop();
            wake_ = std::move(other.wake_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    ~WriterThread() { stop(); }

private:
    void stop()
    {
        if (!thread_.joinable())
            return;
        wake_->close_sender();
        thread_.join();
    }

    std::shared_ptr<WakeChannel> wake_;
    std::jthread thread_;
};

// Where a recovery point stands, for the status the document shows.
enum class RecoveryState : std::uint8_t {
    None,
    Restored, // replayed from an earlier run's checkpoint
    Pending, // a job waits for the writer
    Written,
    WriterGone, // the writer thread ended early
    NotUpdated, // the writer failed; see the cause
};

struct RecoveryNote {
    RecoveryState state = RecoveryState::None;
    std::optional<EngineError> cause; // NotUpdated's failure

    bool operator==(const RecoveryNote&) const = default;
};

// What the writer reports about one job.
struct RecoveryStatus {
    RecoveryNote note;
    std::uint64_t request = 0;
};

// Unbounded channel of statuses from the writer to the document view.
class StatusChannel {
public:
    // Dropped silently when the receiver is gone.
    void send(RecoveryStatus status);
    std::optional<RecoveryStatus> try_receive();
    std::optional<RecoveryStatus> receive_for(std::chrono::milliseconds timeout);

    void close_receiver();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<RecoveryStatus> queue_;
    bool receiver_open_ = true;
};

using StatusReceiver = ChannelEnd<StatusChannel, &StatusChannel::close_receiver>;

} // namespace scrivlet::engine
