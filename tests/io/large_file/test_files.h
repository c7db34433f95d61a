/*
 * Supplies the large file tests with fixtures: a folder that lives as long as its object, files
 * written into it byte for byte, and a helper that opens them as a MappedFile. Text can be turned
 * into UTF-16 bytes first, and a test can loop over both access modes to repeat its checks.
 */
#pragma once

#include "src/io/large_file/large_file.h"
#include "src/io/large_file/mapped_file.h"
#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace scrivlet::large_file::testing {

// A private folder per test, removed afterwards.
class TempFolder {
public:
    explicit TempFolder(const std::filesystem::path& base = std::filesystem::temp_directory_path())
    {
        // There is a current test only while one runs, so a folder must be made inside a test. Two
        // folders made in one test with the same base share a path, and the second empties the
        // first.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            // Parameterized tests have slashes in their names, which would nest folders.
            if (c == '/')
                c = '_';
        }
        path_ = base / ("scrivlet-large-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }

    std::filesystem::path write(const std::string& name, std::string_view bytes) const
    {
        const auto file = path_ / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when its path is returned.
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

using scrivlet::test::read_file;

inline constexpr MappedFile::Access both_accesses[] = {
    MappedFile::Access::MapWhenPossible, MappedFile::Access::PositionedReads};

inline MappedFile open_file(
    const std::filesystem::path& path, MappedFile::Access access = MappedFile::Access::MapWhenPossible)
{
    auto file = MappedFile::open(path, access);
    EXPECT_TRUE(file.has_value()) << (file ? -1 : int(file.error().failure));
    return std::move(*file);
}

// UTF-16 bytes of ASCII or BMP text, for building fixtures.
inline std::string utf16(std::u16string_view text, bool little_endian)
{
    std::string out;
    // No byte order mark is added. U+6141 becomes 41 61 in little endian and 61 41 in big endian.
    for (char16_t unit : text) {
        const auto low = static_cast<char>(unit & 0xFF);
        const auto high = static_cast<char>(unit >> 8);
        out.push_back(little_endian ? low : high);
        out.push_back(little_endian ? high : low);
    }
    return out;
}

} // namespace scrivlet::large_file::testing
