#include "src/platform/free_memory.h"

#include <malloc.h>

namespace scrivlet::platform {

void keep_large_blocks_apart()
{
#ifdef __GLIBC__
    // Left to itself the allocator raises this bar to the size of the
    // largest such block freed so far. Later copies of a long text then come
    // from the heap of whichever thread made them, and their pages stay
    // resident there once freed: about 10 MB after a few typed keys in a
    // 5 MiB text. A fixed bar keeps them apart; a megabyte is far above the
    // blocks made per key.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void return_free_memory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace scrivlet::platform
