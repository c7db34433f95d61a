#pragma once

namespace scrivlet::platform {

// Large blocks (a copy of a long text, the runs of its colours) get pages of
// their own, which go back to the system as soon as the block is freed. Call
// it first thing in main, before any thread starts.
void keep_large_blocks_apart();

// Hands the allocator's free pages back to the system. After a large
// structure was freed (a parse tree of a long text), the allocator keeps
// its pages for later use, and they go on counting as resident memory.
// Takes a few milliseconds: call it off the UI thread.
void return_free_memory();

} // namespace scrivlet::platform
