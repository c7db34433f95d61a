/*
 * Prepares a file out of sight and then puts it at its target. create_in opens an unnamed file
 * where it can and otherwise one with a random name in the same folder; the writer fills the
 * descriptor, and publish syncs it, moves or links it into place, closes it and syncs the folder.
 * Until then discard, run by the destructor, by assignment and after a failed sync or move, closes
 * the file and unlinks its temporary name. create_anonymous_file uses the same helpers for a file
 * that keeps no name.
 */
#include "src/platform/temp_file.h"

#include "src/platform/durable_file.h"
#include "src/platform/durable_steps.h"
#include "src/platform/secure_random.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

namespace scrivlet::platform {
namespace {

constexpr char temp_prefix[] = ".scrivlet-";
constexpr std::size_t temp_random_length = 6;
// Bounds the retries on name clashes. Six characters out of 62 give about 57 billion names, so a
// second attempt is already rare.
constexpr int max_temp_names = 65536;

std::error_code last_error()
{
    return {errno, std::system_category()};
}

std::filesystem::path temporary_folder()
{
    const char* folder = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path("/tmp");
}

std::filesystem::path temp_name(const std::filesystem::path& folder)
{
    return folder / (temp_prefix + random_alphanumeric(temp_random_length));
}

// File systems that cannot make unnamed files answer with one of these.
bool unnamed_unsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// An unnamed file is named through its /proc link, which needs no privilege
// (the descriptor form of linkat does); without /proc it could never be
// published, so it is not made.
bool can_name_unnamed_files()
{
    // Checked once per process; later calls reuse the answer.
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

UniqueFd open_unnamed(const std::filesystem::path& folder, unsigned mode)
{
    return UniqueFd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
}

// Must match what temp_name builds, ten prefix characters and six letters or digits, because the
// cleanup deletes files by this test.
bool is_temp_name(std::string_view name)
{
    const std::string_view prefix = temp_prefix;
    if (name.size() != prefix.size() + temp_random_length || !name.starts_with(prefix))
        return false;
    return std::all_of(name.begin() + prefix.size(), name.end(),
        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// An unnamed file carries a lock from its creation until it is closed, so
// once named it is never mistaken for an abandoned one. A temporary name
// that nobody holds locked was left by a writer killed between naming its
// file and moving it over the target (or by a writer that never used
// unnamed files) and is removed.
void remove_abandoned_temps(const std::filesystem::path& folder)
{
    std::error_code error;
    // Cleanup is best effort: an error reading the folder ends the scan without failing the
    // caller.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto path = it->path();
        if (!is_temp_name(path.filename().native()) || !it->is_regular_file(error) || it->is_symlink(error))
            continue;
        // The entry may change after the checks above: O_NOFOLLOW refuses a link put in its place,
        // and O_NONBLOCK keeps the open from hanging on a FIFO.
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
    }
}

tl::expected<std::filesystem::path, std::error_code> create_named(
    const std::filesystem::path& folder, unsigned mode, UniqueFd& fd)
{
    for (int attempt = 0; attempt < max_temp_names; ++attempt) {
        auto path = temp_name(folder);
        // O_EXCL makes the kernel refuse an existing name, so a clash gives EEXIST and a new draw
        // instead of opening someone else's file.
        fd = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd)
            return path;
        if (errno != EEXIST)
            return tl::unexpected(last_error());
    }
    return tl::unexpected(std::make_error_code(std::errc::file_exists));
}

} // namespace

tl::expected<TempFile, std::error_code> TempFile::create_in(
    const std::filesystem::path& folder, unsigned mode, Naming naming)
{
    // The parent path of a bare file name is empty and means the current folder.
    const auto base = folder.empty() ? std::filesystem::path(".") : folder;
    if (naming == Naming::UnnamedWherePossible && can_name_unnamed_files()) {
        if (UniqueFd fd = open_unnamed(base, mode)) {
            ::flock(fd.get(), LOCK_EX);
            remove_abandoned_temps(base);
            return TempFile(base, {}, std::move(fd));
        }
        // Only a lack of support leads to the named file below; other errors, such as EACCES, go
        // straight to the caller.
        if (!unnamed_unsupported(errno))
            return tl::unexpected(last_error());
    }
    UniqueFd fd;
    auto path = create_named(base, mode, fd);
    if (!path)
        return tl::unexpected(path.error());
    return TempFile(base, std::move(*path), std::move(fd));
}

TempFile::TempFile(std::filesystem::path folder, std::filesystem::path path, UniqueFd fd)
    : folder_(std::move(folder)),
      path_(std::move(path)),
      fd_(std::move(fd))
{
}

// The exchange leaves the source's path empty for certain, so its destructor cannot unlink the
// file that now belongs here.
TempFile::TempFile(TempFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      path_(std::exchange(other.path_, {})),
      fd_(std::move(other.fd_)),
      published_(other.published_)
{
}

TempFile& TempFile::operator=(TempFile&& other) noexcept
{
    if (this != &other) {
        // The file held so far is dropped first, or its temporary name would stay behind in the
        // folder.
        discard();
        folder_ = std::move(other.folder_);
        path_ = std::exchange(other.path_, {});
        fd_ = std::move(other.fd_);
        published_ = other.published_;
    }
    return *this;
}

TempFile::~TempFile()
{
    discard();
}

// An unnamed file vanishes with its last descriptor, so only a named, unpublished one needs the
// unlink. Clearing the path makes a second call do nothing.
void TempFile::discard()
{
    fd_.reset();
    if (!published_ && !path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}

tl::expected<void, std::error_code> TempFile::give_name()
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd_.get());
    for (int attempt = 0; attempt < max_temp_names; ++attempt) {
        auto path = temp_name(folder_);
        // The /proc entry is a symbolic link; AT_SYMLINK_FOLLOW links the open file itself instead
        // of that entry. An existing name is not overwritten but gives EEXIST, and another is
        // drawn.
        if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            path_ = std::move(path);
            return {};
        }
        if (errno != EEXIST)
            return tl::unexpected(last_error());
    }
    return tl::unexpected(std::make_error_code(std::errc::file_exists));
}

tl::expected<void, std::error_code> TempFile::move_to(const std::filesystem::path& target, Placement placement)
{
    if (placement == Placement::Replace) {
        // A link cannot take the place of an existing target, so an unnamed file needs a temporary
        // name before it can be moved over one.
        if (!named()) {
            if (auto named_now = give_name(); !named_now)
                return named_now;
        }
        // On failure path_ still holds the temporary name, so the discard in publish removes it.
        if (move_replacing(path_.c_str(), target.c_str()) != 0)
            return tl::unexpected(last_error());
        return {};
    }
    // A link never replaces: linking the unnamed file straight to the
    // target publishes it without ever giving it a temporary name.
    if (!named()) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd_.get());
        if (link_not_replacing(link.c_str(), target.c_str()) != 0)
            return tl::unexpected(last_error());
        return {};
    }
    // Unlike the two calls above, this one returns the error number instead of leaving it in
    // errno.
    if (const int error = move_no_replace(path_, target); error != 0)
        return tl::unexpected(std::error_code(error, std::system_category()));
    return {};
}

tl::expected<void, std::error_code> TempFile::publish(const std::filesystem::path& target, Placement placement)
{
    // A file can be published once; a second call, or one after a failed attempt or a move away,
    // ends here.
    if (!fd_ || published_)
        return tl::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    // The contents are synced before the target name points at them, so that a crash after the
    // move does not leave the name on unwritten data.
    if (sync_descriptor(fd_.get()) != 0) {
        // Read before discard, whose close and unlink may change errno.
        const auto error = last_error();
        discard();
        return tl::unexpected(error);
    }
    if (auto moved = move_to(target, placement); !moved) {
        discard();
        return moved;
    }
    // Set as soon as the target holds the file, so later cleanup leaves it alone. An error from
    // the folder sync below therefore does not mean the target is unchanged.
    published_ = true;
    path_.clear();
    fd_.reset();
    // The new directory entry is part of the folder, not of the file, and needs its own sync to
    // survive a power loss.
    UniqueFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || sync_descriptor(folder.get()) != 0)
        return tl::unexpected(last_error());
    return {};
}

tl::expected<UniqueFd, std::error_code> create_anonymous_file(const std::filesystem::path& folder)
{
    // An empty folder means the temporary folder here, not the current one as in create_in.
    const auto base = folder.empty() ? temporary_folder() : folder;
    if (UniqueFd fd = open_unnamed(base, 0600))
        return fd;
    if (!unnamed_unsupported(errno))
        return tl::unexpected(last_error());
    UniqueFd fd;
    // The fallback unlinks the name right after creation; the open descriptor alone then keeps the
    // data until it is closed.
    auto path = create_named(base, 0600, fd);
    if (!path)
        return tl::unexpected(path.error());
    ::unlink(path->c_str());
    return fd;
}

} // namespace scrivlet::platform
