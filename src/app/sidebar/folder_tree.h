#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::sidebar {

// One entry of a folder listing.
struct TreeEntry {
    std::filesystem::path path; // the listed folder joined with the name
    std::string name; // the name as UTF-8, ill-formed bytes as U+FFFD
    std::string folded_name; // `name` in Unicode lower case, for the filter
    bool is_dir = false; // a real folder; a link to one counts as a file

    bool operator==(const TreeEntry&) const = default;
};

// Orders folder paths by their text with runs of separators read as one and
// a trailing separator ignored, so one folder written two ways is one key.
struct FolderKeyLess {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
};

// A folder's sorted listing. Shared, so that rows drawn from it stay valid
// after the cache forgets it.
using Listing = std::shared_ptr<const std::vector<TreeEntry>>;

// Where the tree's walks take a folder's listing from; none when it cannot
// be read, or is not read yet.
class ListingSource {
public:
    virtual ~ListingSource() = default;
    virtual Listing listing(const std::filesystem::path& folder) = 0;
};

// The sorted listings of the folders read so far. A folder that cannot be
// read is not cached, so it is tried again at its next visit.
class DirCache : public ListingSource {
public:
    // The listing of `folder`, read here on its first visit; none when the
    // folder cannot be read.
    Listing listing(const std::filesystem::path& folder) override;
    // The cached listing alone, never read.
    Listing find(const std::filesystem::path& folder) const;
    // Keeps a listing read elsewhere, unless the cache was cleared since
    // that read began (`epoch` then is older than the cache's).
    Listing store(const std::filesystem::path& folder, std::vector<TreeEntry> entries, std::uint64_t epoch);

    void clear();
    bool empty() const { return listings_.empty(); }
    bool contains(const std::filesystem::path& folder) const { return listings_.count(folder) != 0; }
    // Grows at each clear: a read begun before is out of date.
    std::uint64_t epoch() const { return epoch_; }

private:
    std::map<std::filesystem::path, Listing, FolderKeyLess> listings_;
    std::uint64_t epoch_ = 0;
};

// Reads one folder, sorted: folders first, dot-folders before other
// folders, then names byte by byte. None when the folder cannot be opened
// or `stop` was asked for on the way.
std::optional<std::vector<TreeEntry>> read_dir_listing(const std::filesystem::path& folder, std::stop_token stop = {});

// Hidden: a dot-name while hidden files are not shown, and the folders
// ".git" and "node_modules" always.
bool is_hidden_entry(const TreeEntry& entry, bool show_hidden_files);

// The search box's text trimmed of Unicode white space and lower-cased;
// none when nothing is left.
std::optional<std::string> normalize_filter(std::string_view text);

// Whether the entry's lower-cased name contains the (lower-cased) filter.
bool name_matches(const TreeEntry& entry, std::string_view filter);

// Whether any visible entry at any depth below `folder` matches.
bool folder_has_match(
    ListingSource& listings, const std::filesystem::path& folder, std::string_view filter, bool show_hidden_files);

// Marks the visible sub-folders of `folder` expanded, descending while
// `depth` <= 3: called with depth 1 it opens four levels.
void tree_expand_recursive(ListingSource& listings, std::set<std::filesystem::path>& expanded,
    const std::filesystem::path& folder, int depth, bool show_hidden_files);

// One shown row of the tree; it keeps the listing of its entry alive.
struct TreeRow {
    std::shared_ptr<const TreeEntry> entry;
    int depth = 0;
    bool expanded = false; // folders only

    bool operator==(const TreeRow&) const = default;
};

// The visible tree below `root` in pre-order. With a filter every kept folder
// shows expanded, and below a folder whose own name matches the filter no
// longer applies.
std::vector<TreeRow> visible_tree_rows(ListingSource& listings, const std::filesystem::path& root,
    const std::set<std::filesystem::path>& expanded, const std::optional<std::string>& filter, bool show_hidden_files);

// What an unfiltered walk puts below the row of `folder`, shown at `depth`.
std::vector<TreeRow> folder_contents_rows(ListingSource& listings, const std::filesystem::path& folder, int depth,
    const std::set<std::filesystem::path>& expanded, bool show_hidden_files);

// Whether `path` lies at or below `folder`, component by component.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The whole path as text, ill-formed bytes as U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The path's last component as text ("" without one), ill-formed bytes as U+FFFD.
std::string last_component_text(const std::filesystem::path& path);

} // namespace scrivlet::sidebar
