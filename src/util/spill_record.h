#pragma once

#include <cstdint>
#include <cstring>

namespace scrivlet {

// Fixed-width fields of the external sorters' spill records, in this
// machine's byte order: a spill file never outlives the process that wrote it.
inline void put_u64(char* out, std::uint64_t value)
{
    std::memcpy(out, &value, sizeof value);
}

inline std::uint64_t get_u64(const char* in)
{
    std::uint64_t value = 0;
    std::memcpy(&value, in, sizeof value);
    return value;
}

} // namespace scrivlet
