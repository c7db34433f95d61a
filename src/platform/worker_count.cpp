/*
 * Derives a thread count from the processor count and the caller's bounds.
 */
#include "src/platform/worker_count.h"

#include <algorithm>
#include <thread>

namespace scrivlet::platform {

unsigned worker_count(WorkerBounds bounds)
{
    const unsigned processors = std::thread::hardware_concurrency();
    // The `min` stops unsigned wrap-around: 2 processors with 4 kept free give 0, clamped to 1
    // below.
    const unsigned shared = processors - std::min(bounds.kept_free, processors);
    return std::clamp(shared / std::max(bounds.processors_each, 1U), 1U, std::max(bounds.most, 1U));
}

} // namespace scrivlet::platform
