#include "src/platform/free_memory.h"

#include <malloc.h>

namespace scrivlet::platform {

void return_free_memory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace scrivlet::platform
