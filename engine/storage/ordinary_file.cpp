/*
 * Turns a path into a resolved name and then into a read-only descriptor of a regular file,
 * testing the type by path first and again on the descriptor, so the answer holds for what was
 * really opened.
 */
#include "engine/storage/ordinary_file.h"

#include "src/platform/file_identity.h"

#include <cerrno>
#include <fcntl.h>

namespace scrivlet::engine {

tl::expected<std::filesystem::path, EngineError> check_target_name(const std::filesystem::path& path)
{
    const auto name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return tl::unexpected(EngineError::not_ordinary_file());
    auto parent = path.parent_path();
    // A bare name such as "a.txt" has an empty parent, which canonical() cannot resolve; "." makes
    // it the current folder.
    if (parent.empty())
        parent = ".";
    std::error_code error;
    auto canonical_parent = std::filesystem::canonical(parent, error);
    if (error)
        return tl::unexpected(EngineError::io(error));
    return canonical_parent / name;
}

tl::expected<platform::UniqueFd, EngineError> open_ordinary_file(const std::filesystem::path& path)
{
    auto before = platform::link_status(path);
    if (!before)
        return tl::unexpected(EngineError::io(before.error()));
    if (!before->is_regular())
        return tl::unexpected(EngineError::not_ordinary_file());
    // Non-blocking so that a FIFO swapped in after the check cannot hang the open.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        // With O_NOFOLLOW, a link in the last position makes open fail with ELOOP, so it is
        // reported as a wrong file type and not as an I/O error.
        if (errno == ELOOP)
            return tl::unexpected(EngineError::not_ordinary_file());
        return tl::unexpected(EngineError::io(IoError::from_errno(errno)));
    }
    auto opened = platform::file_status(fd.get());
    if (!opened)
        return tl::unexpected(EngineError::io(opened.error()));
    if (!opened->is_regular())
        return tl::unexpected(EngineError::not_ordinary_file());
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace scrivlet::engine
