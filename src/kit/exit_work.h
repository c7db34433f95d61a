#pragma once

#include "src/kit/executor.h"

#include <stop_token>

namespace scrivlet::kit {

// Requested by begin_exit, once everything to keep is written.
std::stop_token exit_token();

// Runs `work(stop_token)` on the background pool, like spawn_in_background,
// for work that cannot be interrupted (a library's layout) and that only
// fills a memo: the end of the program does not wait for it (AtExit::Leave).
// Work queued then never begins. `work` looks after its own view's end.
template <typename Work, typename Done>
void spawn_left_at_exit(QObject* context, Work work, Done done)
{
    detail::start_job(exit_token(), context, std::move(work), std::move(done), detail::Queue::Pool, AtExit::Leave);
}

} // namespace scrivlet::kit
