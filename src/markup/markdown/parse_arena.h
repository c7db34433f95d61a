#pragma once

#include <cmark-gfm.h>

#include <cstddef>
#include <vector>

namespace scrivlet::markdown {

// Memory for the tree of a whole-text parse, taken from the system in large
// blocks and given back whole with the arena. Dropping the tree of a long
// text then walks no nodes and leaves no freed pages for the allocator to
// trim, a trim that holds the allocator's locks while the UI thread waits.
//
// Nodes are allocated in the arena while a `Use` of it is alive on the
// thread; a tree parsed so is read and dropped while the arena lives, and
// its nodes are never freed one by one.
class ParseArena {
public:
    ParseArena() = default;
    ~ParseArena();
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    // The allocator to give the parser.
    static cmark_mem* mem();
    // The allocator of the parse under way on this thread: nodes made by an
    // extension must come from it, or the parser does not take them.
    static cmark_mem* parsing_mem();

    // Makes the arena the one that new nodes of this thread come from.
    class Use {
    public:
        explicit Use(ParseArena& arena);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        ParseArena* previous_;
    };

    void* allocate(std::size_t bytes);
    void* reallocate(void* data, std::size_t old_bytes, std::size_t bytes);

private:
    struct Block {
        char* data = nullptr;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    char* take(std::size_t bytes);

    std::vector<Block> blocks_;
    char* last_ = nullptr; // the newest allocation, which may grow in place
};

} // namespace scrivlet::markdown
