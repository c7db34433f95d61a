#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

#include "src/platform/unique_fd.h"

namespace scrivlet::platform {

// A new file with a unique name in a given folder, removed again when the
// object goes away unless keep() was called.
class TempFile {
public:
    // Creates "<prefix>XXXXXX" (random letters and digits) exclusively with
    // `mode` (less the umask), never following a link.
    static tl::expected<TempFile, std::error_code> create_in(const std::filesystem::path& folder,
                                                             std::string_view prefix = ".scrivlet-",
                                                             unsigned mode = 0600);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    ~TempFile();

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_.get(); }
    // Closes the descriptor; the file stays until dropped or kept.
    void close() { fd_.reset(); }
    // From now on the file is no longer removed on destruction.
    void keep() { kept_ = true; }

private:
    TempFile(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    void remove();

    std::filesystem::path path_;
    UniqueFd fd_;
    bool kept_ = false;
};

// An unnamed read-write file in the system's temporary folder ($TMPDIR, else
// /tmp) that disappears when its last descriptor closes.
tl::expected<UniqueFd, std::error_code> create_anonymous_file();

} // namespace scrivlet::platform
