#pragma once

namespace scrivlet::platform {

// Hands the allocator's free pages back to the system. After a large
// structure was freed (a parse tree of a long text), the allocator keeps
// its pages for later use, and they go on counting as resident memory.
// Takes a few milliseconds: call it off the UI thread.
void return_free_memory();

} // namespace scrivlet::platform
