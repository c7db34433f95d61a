#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

namespace scrivlet::platform {

// A read-only shared mapping of a file that survives the file being truncated
// by another program. Touching a page past the file's new end raises SIGBUS;
// a process-wide handler replaces the rest of the mapping with zero pages and
// marks the region, so readers see zeros instead of crashing and can ask
// `truncated()` whether what they read can be trusted.
class MappedRegion {
public:
    // Maps the first `length` bytes of `fd`. Fails when the kernel refuses the
    // map, when `length` is 0 or does not fit the address space, or when too
    // many regions are guarded at once.
    static tl::expected<MappedRegion, std::error_code> map_read_only(int fd, std::uint64_t length);

    MappedRegion() = default;
    ~MappedRegion();
    MappedRegion(MappedRegion&& other) noexcept;
    MappedRegion& operator=(MappedRegion&& other) noexcept;
    MappedRegion(const MappedRegion&) = delete;
    MappedRegion& operator=(const MappedRegion&) = delete;

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::string_view bytes() const { return {data_, size_}; }

    // Asks the kernel to start reading [offset, offset + length) ahead of
    // use, so a sequential scan is not held up page by page.
    void prefetch(std::size_t offset, std::size_t length) const;

    // Gives back the pages wholly inside [offset, offset + length): they stop
    // counting as this process's memory and are read again from the page
    // cache if touched later.
    void drop_pages(std::size_t offset, std::size_t length) const;

    // True once a read touched a page that the file no longer backs.
    bool truncated() const;

private:
    MappedRegion(const char* data, std::size_t size, int slot);
    void release();

    const char* data_ = nullptr;
    std::size_t size_ = 0;
    int slot_ = -1;
};

} // namespace scrivlet::platform
