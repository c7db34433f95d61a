#pragma once

#include "src/platform/unique_fd.h"

namespace scrivlet {

// One process at a time owns a profile's session.json and backup copies:
// the one holding an exclusive lock on its configuration folder. Any other
// process on the same profile (an experiment start beside a running
// instance, say) neither reads the session back nor prunes or rewrites it.
class ProfileOwner {
public:
    // Claims the profile at once when its configuration folder exists.
    ProfileOwner();

    // True while this process owns the profile; creates the folder to claim
    // it. A process that found the profile owned stays a guest for its run,
    // since it never restored the session it would be writing.
    bool owns();
    // Known to be owned by another process; never creates anything.
    bool is_guest() const { return state_ == State::Guest; }

private:
    enum class State { Undecided, Owner, Guest };
    State try_claim(bool create_folder);

    platform::UniqueFd lock_;
    State state_ = State::Undecided;
};

} // namespace scrivlet
