/*
 * Gives a test its own directory under the system temp path and deletes it recursively at scope
 * end; copying is disabled so that one object owns one directory.
 */
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

namespace scrivlet::test {

// A fresh, empty folder per test, removed with everything in it afterwards.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix)
    {
        static int counter = 0;
        // The pid separates test processes and the counter separates folders within one.
        path_ = std::filesystem::temp_directory_path()
            / (prefix + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace scrivlet::test
