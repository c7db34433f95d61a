#include "src/settings/opening_marker.h"

#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "src/platform/positioned_io.h"
#include "src/platform/unique_fd.h"
#include "src/settings/profile_file.h"

namespace scrivlet {

std::set<std::string> OpeningMarker::left_behind() const
{
    std::set<std::string> keys;
    const auto bytes = read_profile_file(file_);
    if (!bytes)
        return keys;
    // NUL-separated: paths may hold any other byte.
    std::size_t start = 0;
    for (std::size_t end = bytes->find('\0'); end != std::string::npos; end = bytes->find('\0', start)) {
        keys.insert(bytes->substr(start, end - start));
        start = end + 1;
    }
    return keys;
}

void OpeningMarker::forget_left_behind() const
{
    ::unlink(file_.c_str());
}

void OpeningMarker::begin(const std::string& key)
{
    if (opening_.insert(key).second)
        write();
}

void OpeningMarker::end(const std::string& key)
{
    if (opening_.erase(key) > 0)
        write();
}

void OpeningMarker::clear()
{
    if (opening_.empty())
        return;
    opening_.clear();
    write();
}

// Written in place without a flush: it has to outlive a crash of this
// process, not of the machine, and opening a document must not wait on
// the disk.
void OpeningMarker::write() const
{
    if (opening_.empty()) {
        ::unlink(file_.c_str());
        return;
    }
    std::string bytes;
    for (const std::string& key : opening_) {
        bytes += key;
        bytes += '\0';
    }
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    platform::UniqueFd fd(::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd)
        (void)platform::write_all(fd.get(), bytes);
}

std::string opening_key_for_path(const std::filesystem::path& path)
{
    return "path:" + path.native();
}

std::string opening_key_for_backup(const std::string& backup_id)
{
    return "backup:" + backup_id;
}

} // namespace scrivlet
