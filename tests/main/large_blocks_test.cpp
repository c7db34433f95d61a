/*
 * Allocates blocks on both sides of one megabyte and looks up in /proc/self/smaps whether the
 * kernel has their pages marked as advised for huge pages.
 */
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "src/platform/free_memory.h"

namespace {

bool advised_huge(const void* address)
{
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        unsigned long start = 0;
        unsigned long end = 0;
        // A mapping begins with a line giving its address range, the end exclusive. The attribute
        // lines after it do not match the pattern, so `inside` holds until the next range.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) {
            inside = start <= wanted && wanted < end;
            continue;
        }
        // The added space lets hg match as a whole word at the end of the line too.
        if (inside && line.starts_with("VmFlags:"))
            return (line + ' ').find(" hg ") != std::string::npos;
    }
    return false;
}

// The program's operator new advises the blocks of a megabyte or more into
// huge pages, and no smaller ones, whose pages are shared with other blocks.
TEST(LargeBlocks, OnlyBlocksOfAMegabyteOrMoreLieInPagesAdvisedAsHuge)
{
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
        GTEST_SKIP() << "this system has no huge pages";
    scrivlet::platform::keep_large_blocks_apart();
    struct Case {
        std::size_t size;
        bool huge;
    };
    // The second size, 1048512 bytes, is 64 short of the limit.
    const Case cases[] = {{64 << 10, false}, {(1 << 20) - 64, false}, {1 << 20, true}, {36 << 20, true}};
    for (const auto& [size, huge] : cases) {
        const auto block = std::make_unique<char[]>(size);
        EXPECT_EQ(advised_huge(block.get()), huge) << size;
    }
}

} // namespace
