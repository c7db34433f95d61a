#include "src/app/sidebar/folder_reader.h"

#include <utility>

namespace fs = std::filesystem;

namespace scrivlet::sidebar {
namespace {

// A couple of reads at once: a walk that wants a thousand folders must not
// fill the pool that the previews share.
constexpr std::size_t reads_at_once = 2;

} // namespace

FolderReader::FolderReader(QObject* parent) : QObject(parent)
{
}

FolderReader::~FolderReader()
{
    // At the end of the program the listings of a large tree go with the
    // process instead of being freed entry by entry.
    kit::leave_to_system(std::move(cache_));
}

Listing FolderReader::listing(const fs::path& folder)
{
    if (Listing known = cache_.find(folder))
        return known;
    if (wanted_.insert(folder).second) {
        queued_.push_back(folder);
        start_reads();
    }
    return nullptr;
}

void FolderReader::cancel_all()
{
    running_.clear();
    queued_.clear();
    wanted_.clear();
}

void FolderReader::start_reads()
{
    while (running_.size() < reads_at_once && !queued_.empty()) {
        fs::path folder = std::move(queued_.front());
        queued_.pop_front();
        const std::uint64_t epoch = cache_.epoch();
        // Reading only fills plain data, so the end of the program need not wait for it.
        running_[folder] = kit::run_in_background(
            this, [folder](std::stop_token stop) { return read_dir_listing(folder, std::move(stop)); },
            [this, folder, epoch](
                std::optional<std::vector<TreeEntry>> entries) { finish(folder, epoch, std::move(entries)); },
            kit::AtExit::Leave);
    }
}

void FolderReader::finish(const fs::path& folder, std::uint64_t epoch, std::optional<std::vector<TreeEntry>> entries)
{
    running_.erase(folder);
    if (epoch != cache_.epoch()) {
        // The cache was emptied while this read ran: the folder may have
        // changed since, so it is read again.
        queued_.push_front(folder);
        start_reads();
        return;
    }
    wanted_.erase(folder);
    if (entries)
        cache_.store(folder, std::move(*entries), epoch);
    start_reads();
    if (on_read)
        on_read(folder, entries.has_value());
}

} // namespace scrivlet::sidebar
