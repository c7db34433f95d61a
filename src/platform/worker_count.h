#pragma once

namespace scrivlet::platform {

// How a job shares the processors out among its threads.
struct WorkerBounds {
    unsigned most = 1; // never more threads than this
    unsigned kept_free = 0; // processors left to the window and other programs
    unsigned processors_each = 1; // processors one thread counts for
};

// The threads a job runs on: the processors not kept free, divided among
// threads of `processors_each`, at least one and at most `most`. One when
// the system does not say how many processors there are.
unsigned worker_count(WorkerBounds bounds);

} // namespace scrivlet::platform
