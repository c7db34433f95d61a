#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The entry point every fuzz target defines; libFuzzer calls it with each
// input, and the replay runner with each file of a corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace scrivlet::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace scrivlet::fuzz
