/*
 * Hands cmark an allocator that draws from the arena current on this thread, or from calloc when
 * there is none. A Use sets that arena for its scope, and arena memory is cut in sequence from
 * large mapped blocks. Resizing and freeing go by the header before the data, not by the current
 * arena, so they work after the Use has ended, provided the arena still lives. Freeing arena
 * memory does nothing; the destructor unmaps every block at once.
 */
#include "src/markup/markdown/parse_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace scrivlet::markdown {
namespace {

constexpr std::size_t block_bytes = 4 * 1024 * 1024;

// Every allocation of this allocator starts with its owner and its size,
// so that a free or a resize finds where the memory came from.
struct alignas(16) Header {
    ParseArena* owner = nullptr; // none: the system's allocator
    std::size_t size = 0;
};

thread_local ParseArena* current_arena = nullptr;

Header* header_of(void* data)
{
    return static_cast<Header*>(data) - 1;
}

void* from_system(std::size_t bytes)
{
    // The zeroed header also leaves `owner` null, which later sends a resize or free of this
    // memory back to the system.
    auto* header = static_cast<Header*>(std::calloc(1, sizeof(Header) + bytes));
    if (!header)
        throw std::bad_alloc();
    header->size = bytes;
    return header + 1;
}

void* arena_calloc(std::size_t count, std::size_t size)
{
    const std::size_t bytes = count * size;
    if (!current_arena)
        return from_system(bytes);
    return current_arena->allocate(bytes);
}

void* arena_realloc(void* data, std::size_t bytes)
{
    if (!data)
        return arena_calloc(1, bytes);
    Header* header = header_of(data);
    if (header->owner)
        return header->owner->reallocate(data, header->size, bytes);
    // The header moves along with the data and its owner stays null, so only the size needs
    // updating.
    auto* grown = static_cast<Header*>(std::realloc(header, sizeof(Header) + bytes));
    if (!grown)
        throw std::bad_alloc();
    grown->size = bytes;
    return grown + 1;
}

void arena_free(void* data)
{
    if (!data)
        return;
    Header* header = header_of(data);
    if (!header->owner)
        std::free(header);
}

cmark_mem arena_mem{arena_calloc, arena_realloc, arena_free};

} // namespace

ParseArena::~ParseArena()
{
    for (const Block& block : blocks_)
        ::munmap(block.data, block.size);
}

cmark_mem* ParseArena::mem()
{
    return &arena_mem;
}

cmark_mem* ParseArena::parsing_mem()
{
    return current_arena ? &arena_mem : cmark_get_default_mem_allocator();
}

// Keeps the arena that was current before, so Uses can nest; they must end in reverse order on the
// same thread.
ParseArena::Use::Use(ParseArena& arena) : previous_(std::exchange(current_arena, &arena))
{
}

ParseArena::Use::~Use()
{
    current_arena = previous_;
}

char* ParseArena::take(std::size_t bytes)
{
    // Rounds up to a multiple of 16 to keep every header and its data aligned: 40 bytes take 48.
    bytes = (bytes + 15) & ~std::size_t{15};
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes) {
        // A request beyond 4 MiB gets a block of its own size in whole 4096-byte units: 5,000,000
        // bytes map 5,001,216. Only the newest block is ever filled, so what was left in the one
        // before stays unused.
        const std::size_t size = std::max(block_bytes, (bytes + 4095) & ~std::size_t{4095});
        void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            throw std::bad_alloc();
        blocks_.push_back({static_cast<char*>(data), size, 0});
    }
    Block& block = blocks_.back();
    char* at = block.data + block.used;
    block.used += bytes;
    return at;
}

// Fresh pages are zero and nothing in a block is used twice, so memory
// comes zeroed as calloc promises.
void* ParseArena::allocate(std::size_t bytes)
{
    auto* header = reinterpret_cast<Header*>(take(sizeof(Header) + bytes));
    header->owner = this;
    header->size = bytes;
    last_ = reinterpret_cast<char*>(header + 1);
    return last_;
}

void* ParseArena::reallocate(void* data, std::size_t old_bytes, std::size_t bytes)
{
    // A buffer that grows while nothing came after it grows where it is.
    Block& block = blocks_.back();
    const auto end = [](std::size_t size) { return (sizeof(Header) + size + 15) & ~std::size_t{15}; };
    // The old end comes off before the new one is added. Growing 100 bytes to 200 in a block used
    // up to 128 replaces 128 by 224.
    if (data == last_ && block.used - end(old_bytes) + end(bytes) <= block.size
        && static_cast<char*>(data) - sizeof(Header) == block.data + block.used - end(old_bytes)) {
        block.used = block.used - end(old_bytes) + end(bytes);
        header_of(data)->size = bytes;
        return data;
    }
    // The old copy stays in its block until the arena goes; the new one becomes the newest
    // allocation and may grow in place next time.
    void* moved = allocate(bytes);
    std::memcpy(moved, data, std::min(old_bytes, bytes));
    return moved;
}

} // namespace scrivlet::markdown
