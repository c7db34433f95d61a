/*
 * A queue shared by a sending and a receiving end, which both point to one state guarded by one
 * mutex. send() queues a batch and then runs the wake-up; the receiver takes batches out oldest
 * first, and its destruction closes the queue for every sender.
 */
#include "src/tray/pending_open_channel.h"

#include <deque>
#include <utility>

namespace scrivlet::tray {

namespace detail {

struct ChannelState {
    std::mutex mutex;
    std::deque<PathBatch> batches;
    std::function<void()> wakeup;
    bool receiver_alive = true;
};

} // namespace detail

PathBatchReceiver::PathBatchReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state))
{
}

PathBatchReceiver::~PathBatchReceiver()
{
    // A moved-from receiver has no state and must not close the channel its successor now holds.
    if (!state_)
        return;
    // Under the lock, so no wake-up runs once this end is gone.
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->wakeup = nullptr;
    state_->batches.clear();
}

std::optional<PathBatch> PathBatchReceiver::try_receive()
{
    std::lock_guard lock(state_->mutex);
    if (state_->batches.empty())
        return std::nullopt;
    PathBatch batch = std::move(state_->batches.front());
    state_->batches.pop_front();
    return batch;
}

void PathBatchReceiver::set_wakeup(std::function<void()> wakeup)
{
    std::lock_guard lock(state_->mutex);
    state_->wakeup = std::move(wakeup);
}

bool PathBatchSender::send(PathBatch batch) const
{
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive)
        return false;
    state_->batches.push_back(std::move(batch));
    // Runs with the mutex held, so a wake-up that calls try_receive() or set_wakeup() directly
    // would deadlock.
    if (state_->wakeup)
        state_->wakeup();
    return true;
}

void PendingOpenChannel::create()
{
    std::lock_guard lock(mutex_);
    if (created_)
        return;
    created_ = true;
    auto state = std::make_shared<detail::ChannelState>();
    sender_.emplace(state);
    receiver_.emplace(std::move(state));
}

std::optional<PathBatchSender> PendingOpenChannel::sender() const
{
    std::lock_guard lock(mutex_);
    return sender_;
}

std::optional<PathBatchReceiver> PendingOpenChannel::take_receiver()
{
    std::lock_guard lock(mutex_);
    // Moving out of the optional alone would leave it engaged with an empty receiver, which a
    // second taker would get.
    return std::exchange(receiver_, std::nullopt);
}

} // namespace scrivlet::tray
