#pragma once

#include <filesystem>
#include <system_error>

#include <tl/expected.hpp>

#include "src/platform/unique_fd.h"

namespace scrivlet::platform {

// A new file written in a folder and published there under its final name
// only when complete. Where the file system allows it the file has no name
// at all until `publish`, so a process killed before that leaves nothing
// behind; elsewhere it is a ".scrivlet-XXXXXX" file that is removed when the
// object goes away unpublished. A writer killed in the instant between naming
// its file and moving it leaves a temporary name, which the next unnamed
// file created in that folder removes.
class TempFile {
public:
    enum class Naming { UnnamedWherePossible, Named };
    enum class Placement { Replace, NoReplace };

    // Creates the file in `folder` with `mode` (less the umask); a named
    // file is created exclusively and never through a link.
    static tl::expected<TempFile, std::error_code> create_in(
        const std::filesystem::path& folder, unsigned mode = 0600, Naming naming = Naming::UnnamedWherePossible);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    ~TempFile();

    int fd() const { return fd_.get(); }
    bool named() const { return !path_.empty(); }
    // True once the file stands under the target's name, even when a later
    // step of `publish` failed.
    bool published() const { return published_; }

    // Flushes the file to disk, gives it a ".scrivlet-" name beside the
    // target and moves it to `target` (over an existing file, or only when
    // nothing is there), then flushes the folder. `target` must lie in the
    // folder the file was created in. On a failure before the move nothing
    // of this file remains on disk and the target is untouched.
    tl::expected<void, std::error_code> publish(
        const std::filesystem::path& target, Placement placement = Placement::Replace);

private:
    TempFile(std::filesystem::path folder, std::filesystem::path path, UniqueFd fd);
    tl::expected<void, std::error_code> give_name();
    tl::expected<void, std::error_code> move_to(const std::filesystem::path& target, Placement placement);
    void discard();

    std::filesystem::path folder_;
    std::filesystem::path path_; // empty while the file has no name
    UniqueFd fd_;
    bool published_ = false;
};

// An unnamed read-write scratch file in `folder` (the system's temporary
// folder, $TMPDIR else /tmp, when empty) that disappears when its last
// descriptor closes; where unnamed files are refused it is created under a
// name that is removed at once.
tl::expected<UniqueFd, std::error_code> create_anonymous_file(const std::filesystem::path& folder = {});

} // namespace scrivlet::platform
