#pragma once

#include <functional>

namespace scrivlet::test {

// Runs the event loop until `done` holds or `timeout_ms` passes; returns
// whether it held.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000);

// Runs the event loop for `ms` milliseconds.
void pump_events(int ms);

} // namespace scrivlet::test
