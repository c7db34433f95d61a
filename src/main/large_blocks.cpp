// Blocks of a megabyte or more (a copy of a long text, the editor's own
// buffers for it) are advised into huge pages as they are made. A fresh block
// otherwise costs a page fault per 4 KiB as it is filled: on a virtual
// machine a new 36 MB buffer took about 110 ms that way and about 9 ms in
// huge pages, and the editor makes such buffers on the UI thread (a
// formatted text going in, its undo). Every operator new of the program
// comes here, its libraries' too. The blocks stay the allocator's own, so
// freeing them is unchanged.
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The allocator gives blocks this large a mapping of their own (see
// keep_large_blocks_apart), so the advice reaches no other block.
constexpr std::size_t large_block = std::size_t(1) << 20;

void advise_huge_pages(void* block, std::size_t size)
{
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const auto first_page = begin & ~(page - 1);
    // Only advice: where the system has no huge pages, the block is as before.
    ::madvise(reinterpret_cast<void*>(first_page), begin + size - first_page, MADV_HUGEPAGE);
}

void* allocate(std::size_t size)
{
    void* block = nullptr;
    while ((block = std::malloc(size == 0 ? 1 : size)) == nullptr) {
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
    if (size >= large_block)
        advise_huge_pages(block, size);
    return block;
}

void* allocate_or_null(std::size_t size) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate_or_null(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate_or_null(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
