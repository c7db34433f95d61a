#pragma once

namespace scrivlet::platform {

// Lowers the calling thread's scheduling priority by `steps` nice levels, so
// the window's own threads and the display are served first when the
// processors are all busy. An ordinary user cannot raise it again: call it
// only on a thread that ends with its work. False when the system refused.
bool lower_this_thread_priority(int steps);

} // namespace scrivlet::platform
