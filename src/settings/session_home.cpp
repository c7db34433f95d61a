#include "src/settings/session_home.h"

#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/platform/file_lock.h"
#include "src/platform/secure_random.h"
#include "src/util/profile_dirs.h"

namespace scrivlet {
namespace {

std::filesystem::path runs_dir()
{
    return config_dir() / "runs";
}

platform::UniqueFd open_folder(const std::filesystem::path& folder)
{
    return platform::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

} // namespace

SessionHome SessionHome::of_own_run()
{
    SessionHome home;
    std::error_code error;
    std::filesystem::create_directories(runs_dir(), error);
    // Locked before anything is written into it, so that no start taking
    // back ended runs mistakes it for one. Such a start removes an empty
    // folder it could lock: one removed before this run locked it is made
    // again under another name.
    constexpr int attempts = 3;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        home.run_folder_ = runs_dir() / ("run-" + platform::random_alphanumeric(12));
        if (::mkdir(home.run_folder_->c_str(), 0700) != 0)
            continue;
        home.lock_ = open_folder(*home.run_folder_);
        struct stat info {};
        if (home.lock_ && platform::try_lock_exclusive(home.lock_.get()) && ::fstat(home.lock_.get(), &info) == 0
            && info.st_nlink > 0)
            break;
        home.lock_.reset();
    }
    return home;
}

std::filesystem::path SessionHome::session_file() const
{
    return run_folder_ ? *run_folder_ / "session.json" : config_dir() / "session.json";
}

std::filesystem::path SessionHome::backups_folder() const
{
    return run_folder_ ? *run_folder_ / "backups" : backups_dir();
}

std::vector<EndedRun> ended_runs()
{
    std::vector<EndedRun> ended;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(runs_dir(), error), end; !error && entry != end;
         entry.increment(error)) {
        EndedRun run{entry->path(), open_folder(entry->path())};
        if (!run.lock || !platform::try_lock_exclusive(run.lock.get()))
            continue;
        std::error_code missing;
        if (std::filesystem::exists(run.session_file(), missing))
            ended.push_back(std::move(run));
        else
            ::rmdir(run.folder.c_str()); // only when empty: copies without a session stay
    }
    return ended;
}

} // namespace scrivlet
