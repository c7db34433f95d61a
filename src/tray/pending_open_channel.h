#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace scrivlet::tray {

// The paths of one hand-over message, in order; never empty.
using PathBatch = std::vector<std::filesystem::path>;

namespace detail {
struct ChannelState;
}

// The receiving end of a batch channel. Dropping it closes the channel to
// its senders, so a batch is only ever accepted by a receiver that exists.
class PathBatchReceiver {
public:
    explicit PathBatchReceiver(std::shared_ptr<detail::ChannelState> state);
    ~PathBatchReceiver();
    PathBatchReceiver(PathBatchReceiver&&) noexcept = default;
    PathBatchReceiver& operator=(PathBatchReceiver&&) noexcept = default;

    // The oldest batch not yet received.
    std::optional<PathBatch> try_receive();

    // Runs `wakeup` on the sending thread after every batch sent, until it is
    // replaced or this end is dropped; it must not block.
    void set_wakeup(std::function<void()> wakeup);

private:
    std::shared_ptr<detail::ChannelState> state_;
};

class PathBatchSender {
public:
    explicit PathBatchSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}

    // Queues `batch` without waiting; false when the receiving end is gone.
    bool send(PathBatch batch) const;

private:
    std::shared_ptr<detail::ChannelState> state_;
};

// The unbounded channel through which the host hands batches to the UI
// thread. It exists from create() on; its sending end is shared, and its
// receiving end waits here until one taker takes it out.
class PendingOpenChannel {
public:
    // Creates the channel on the first call; later calls change nothing.
    void create();

    // The sending end; none before create().
    std::optional<PathBatchSender> sender() const;

    // The receiving end; none before create() and after the first taker.
    std::optional<PathBatchReceiver> take_receiver();

private:
    mutable std::mutex mutex_;
    bool created_ = false;
    std::optional<PathBatchSender> sender_;
    std::optional<PathBatchReceiver> receiver_;
};

} // namespace scrivlet::tray
