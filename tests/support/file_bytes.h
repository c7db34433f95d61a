#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace scrivlet::test {

// The bytes of the file at `path`, empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace scrivlet::test
