/*
 * Passes wake-ups and status reports between threads, each channel guarding its state with one
 * mutex and one condition variable. A wake-up is a single flag, so several sends before a receive
 * collapse into one, and the receiver must look elsewhere for what changed. Statuses are queued
 * and come out in the order sent.
 */
#include "engine/recovery/delta_channels.h"

namespace scrivlet::engine {

bool WakeChannel::send()
{
    {
        std::lock_guard lock(mutex_);
        if (!receiver_open_)
            return false;
        pending_ = true;
    }
    changed_.notify_one();
    return true;
}

WakeChannel::Wait WakeChannel::receive()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pending_ || !sender_open_; });
    // The flag is tested before the closed sender, so a last wake-up is still delivered; the next
    // call then reports Disconnected.
    if (!pending_)
        return Wait::Disconnected;
    pending_ = false;
    return Wait::Woken;
}

WakeChannel::Wait WakeChannel::receive_for(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return pending_ || !sender_open_; }))
        return Wait::TimedOut;
    if (!pending_)
        return Wait::Disconnected;
    pending_ = false;
    return Wait::Woken;
}

WakeChannel::Wait WakeChannel::receive_while(const std::function<bool()>& waiting)
{
    std::unique_lock lock(mutex_);
    // The callback runs with the mutex held, so it must not call into this channel, whose mutex is
    // not recursive.
    changed_.wait(lock, [&] { return pending_ || !sender_open_ || !waiting(); });
    if (pending_) {
        pending_ = false;
        return Wait::Woken;
    }
    // TimedOut here means that waiting() turned false, not that a system timeout passed.
    return sender_open_ ? Wait::TimedOut : Wait::Disconnected;
}

void WakeChannel::recheck()
{
    // Taken so that a receiver between asking and waiting does not miss it.
    {
        std::lock_guard lock(mutex_);
    }
    changed_.notify_all();
}

void WakeChannel::close_sender()
{
    {
        std::lock_guard lock(mutex_);
        sender_open_ = false;
    }
    changed_.notify_all();
}

void WakeChannel::close_receiver()
{
    std::lock_guard lock(mutex_);
    // Nobody is notified, as senders never block; they see the flag at their next send.
    receiver_open_ = false;
}

void StatusChannel::send(RecoveryStatus status)
{
    {
        std::lock_guard lock(mutex_);
        if (!receiver_open_)
            return;
        queue_.push_back(std::move(status));
    }
    changed_.notify_all();
}

std::optional<RecoveryStatus> StatusChannel::try_receive()
{
    std::lock_guard lock(mutex_);
    if (queue_.empty())
        return std::nullopt;
    auto status = std::move(queue_.front());
    queue_.pop_front();
    return status;
}

std::optional<RecoveryStatus> StatusChannel::receive_for(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !queue_.empty(); }))
        return std::nullopt;
    auto status = std::move(queue_.front());
    queue_.pop_front();
    return status;
}

void StatusChannel::close_receiver()
{
    std::lock_guard lock(mutex_);
    receiver_open_ = false;
    // Unread statuses are discarded, and send() adds no more once the flag is down.
    queue_.clear();
}

} // namespace scrivlet::engine
