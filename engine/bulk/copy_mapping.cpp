/*
 * Maps a copy file read-only and lets a pass over it hand finished pages back; the map is undone
 * when its last shared owner goes.
 */
#include "engine/bulk/copy_mapping.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

void CopyMapping::drop_pages(std::uint64_t offset, std::uint64_t length) const
{
    if (offset >= length_)
        return;
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(address_);
    // Rounds the start up and the end down, so a page shared with neighbouring bytes stays. With
    // 4096-byte pages, offset 100 and length 8192 drop only bytes 4096 to 8191; they reload from
    // the file if read again.
    const std::uintptr_t first = (base + offset + page - 1) & ~(page - 1);
    const std::uintptr_t last = (base + offset + std::min(length, length_ - offset)) & ~(page - 1);
    if (first < last)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

CopyMapping::~CopyMapping()
{
    ::munmap(address_, length_);
}

} // namespace scrivlet::engine
