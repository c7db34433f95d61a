#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace scrivlet::test {

// Polls `done` until it holds; false when `limit` passed first. For waits
// on other processes, where no signal can be connected; the limit is only
// a safety net.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace scrivlet::test
