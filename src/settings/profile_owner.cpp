#include "src/settings/profile_owner.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>

#include "src/platform/file_lock.h"
#include "src/util/profile_dirs.h"

namespace scrivlet {

ProfileOwner::ProfileOwner()
{
    state_ = try_claim(false);
}

bool ProfileOwner::owns()
{
    if (state_ == State::Undecided)
        state_ = try_claim(true);
    return state_ != State::Guest;
}

ProfileOwner::State ProfileOwner::try_claim(bool create_folder)
{
    const auto folder = config_dir();
    if (create_folder) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
    }
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Without a folder there is nothing to share yet; the writes that
    // follow create it or report their own failure.
    if (!fd)
        return State::Undecided;
    const auto locked = platform::try_lock_exclusive(fd.get());
    if (!locked)
        return locked.error() == std::errc::operation_would_block ? State::Guest : State::Undecided;
    lock_ = std::move(fd);
    return State::Owner;
}

} // namespace scrivlet
