#pragma once

#include <sys/types.h>

namespace scrivlet::bench {

// Processor time (user and system) a process has used so far, in ms.
double cpu_ms(pid_t pid);

// The same for a process's UI thread, the one whose id is the process's.
double ui_thread_cpu_ms(pid_t pid);

} // namespace scrivlet::bench
