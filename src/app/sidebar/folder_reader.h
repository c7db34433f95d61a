#pragma once

#include "src/app/sidebar/folder_tree.h"
#include "src/kit/executor.h"

#include <QObject>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace scrivlet::sidebar {

// The tree's listings, read on the background pool so that no folder, however
// large or slow, holds the window. A walk asks for what it needs and gets what
// is read; the rest arrives later. UI thread only.
class FolderReader : public QObject, public ListingSource {
    Q_OBJECT

public:
    explicit FolderReader(QObject* parent = nullptr);
    ~FolderReader() override;

    // The cached listing; otherwise a read is queued and none given for now.
    Listing listing(const std::filesystem::path& folder) override;
    DirCache& cache() { return cache_; }
    const DirCache& cache() const { return cache_; }
    // Whether a read is queued or under way.
    bool busy() const { return !queued_.empty() || !running_.empty(); }
    // Forgets every queued and running read: what is still wanted is asked
    // for again.
    void cancel_all();

    // After each read: `read` is false when the folder could not be read.
    std::function<void(const std::filesystem::path& folder, bool read)> on_read;

private:
    void start_reads();
    void finish(
        const std::filesystem::path& folder, std::uint64_t epoch, std::optional<std::vector<TreeEntry>> entries);

    DirCache cache_;
    std::deque<std::filesystem::path> queued_;
    std::map<std::filesystem::path, kit::Task, FolderKeyLess> running_;
    std::set<std::filesystem::path, FolderKeyLess> wanted_; // queued or running
};

} // namespace scrivlet::sidebar
