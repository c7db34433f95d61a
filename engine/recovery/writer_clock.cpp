/*
 * Implements the writer's clock on the system's steady clock, turning deadlines into timed waits
 * on the wake-up channel.
 */
#include "engine/recovery/writer_clock.h"

namespace scrivlet::engine {
namespace {

class SteadyClock final : public WriterClock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }

    WakeChannel::Wait wait_until(WakeChannel& wake, time_point deadline) override
    {
        // The cast drops fractions, so 1.9 ms left waits 1 ms; a deadline already past gives a
        // zero wait instead of a negative one.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
        return wake.receive_for(std::max(left, std::chrono::milliseconds(0)));
    }
};

} // namespace

std::shared_ptr<WriterClock> WriterClock::steady()
{
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

} // namespace scrivlet::engine
