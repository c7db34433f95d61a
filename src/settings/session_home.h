#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "src/platform/unique_fd.h"

namespace scrivlet {

// Where a run keeps its session and the backup copies of its documents. A
// run that owns the profile and restored its session (or found none) keeps
// them in the profile itself. Any other run (one beside a running instance
// that it could not hand its paths to, or an experiment start on a profile
// whose session it did not restore) keeps them in a folder of its own under
// "runs", locked while the run lives: it then never prunes or rewrites the
// profile's session, and the profile's owner never prunes its text. The next
// start that restores the profile's session takes such folders back.
class SessionHome {
public:
    // The profile's own session.json and "backups".
    SessionHome() = default;
    // A new folder of this run's own, made private and locked; when it
    // cannot be made, the writes into it fail and are reported as usual.
    static SessionHome of_own_run();

    bool is_profile() const { return !run_folder_; }
    std::filesystem::path session_file() const;
    std::filesystem::path backups_folder() const;

private:
    std::optional<std::filesystem::path> run_folder_;
    platform::UniqueFd lock_;
};

// The run folders that no living run holds and that hold a session, each
// locked while it is taken back. Empty folders of ended runs are removed.
struct EndedRun {
    std::filesystem::path folder;
    platform::UniqueFd lock;

    std::filesystem::path session_file() const { return folder / "session.json"; }
    std::filesystem::path backups_folder() const { return folder / "backups"; }
};
std::vector<EndedRun> ended_runs();

} // namespace scrivlet
