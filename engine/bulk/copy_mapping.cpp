#include "engine/bulk/copy_mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>

namespace scrivlet::engine {

std::shared_ptr<const CopyMapping> CopyMapping::map(int fd, std::uint64_t length)
{
    struct stat status {};
    if (length == 0 || ::fstat(fd, &status) != 0 || std::uint64_t(status.st_size) < length)
        return nullptr;
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        return nullptr;
    return std::make_shared<const CopyMapping>(address, length);
}

CopyMapping::~CopyMapping()
{
    ::munmap(address_, length_);
}

} // namespace scrivlet::engine
