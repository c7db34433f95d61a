#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace scrivlet {

// Folds a value into a running 64-bit hash (splitmix64 of the pair), so
// that a change anywhere changes the result. For telling contents apart,
// not for security.
inline std::uint64_t hash_mix(std::uint64_t seed, std::uint64_t value)
{
    std::uint64_t z = seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

inline std::uint64_t hash_mix(std::uint64_t seed, std::string_view text)
{
    return hash_mix(seed, std::hash<std::string_view>{}(text) + text.size());
}

} // namespace scrivlet
