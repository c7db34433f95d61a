#pragma once

#include <chrono>
#include <memory>

#include "engine/recovery/delta_channels.h"

namespace scrivlet::engine {

// The time by which the checkpoint writer waits out its quiet periods: the
// steady clock in the program. Tests move one of their own, so that what
// they check does not depend on how busy the machine is.
class WriterClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~WriterClock() = default;
    virtual time_point now() const = 0;
    // Waits for a wake-up on `wake` until `deadline` by this clock.
    virtual WakeChannel::Wait wait_until(WakeChannel& wake, time_point deadline) = 0;

    // The steady clock, shared by every writer.
    static std::shared_ptr<WriterClock> steady();
};

} // namespace scrivlet::engine
