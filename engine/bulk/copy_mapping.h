#pragma once

#include <cstdint>
#include <memory>

namespace scrivlet::engine {

// A read-only map of a job's private copy file. Chunk windows then point
// into the map instead of being read into buffers, so a comparison or copy
// that jumps around the text costs no system call. The copy is an unnamed
// scratch file only the job holds, so it can never shrink under the map.
class CopyMapping {
public:
    // Nothing when the text is empty, the file is shorter than `length` or
    // the map cannot be made; readers then fall back to positioned reads.
    static std::shared_ptr<const CopyMapping> map(int fd, std::uint64_t length);

    CopyMapping(void* address, std::uint64_t length) : address_(address), length_(length) {}
    ~CopyMapping();
    CopyMapping(const CopyMapping&) = delete;
    CopyMapping& operator=(const CopyMapping&) = delete;

    const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(address_); }
    // Gives back the pages wholly inside [offset, offset + length), so a pass
    // over the whole copy does not keep it resident.
    void drop_pages(std::uint64_t offset, std::uint64_t length) const;

private:
    void* address_;
    std::uint64_t length_;
};

} // namespace scrivlet::engine
