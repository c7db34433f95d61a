#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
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

// Compares folder paths component by component, a trailing separator
// ignored, so one folder written two ways is one key.
struct FolderKeyLess {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
};

// The sorted listings of the folders read so far. A folder that cannot be
// read is not cached, so it is tried again at its next visit.
class DirCache {
public:
    // The listing of `folder`, read on its first visit; none when the folder
    // cannot be read. The pointer stays valid until the cache is cleared.
    const std::vector<TreeEntry>* listing(const std::filesystem::path& folder);

    void clear() { listings_.clear(); }
    bool empty() const { return listings_.empty(); }
    bool contains(const std::filesystem::path& folder) const { return listings_.count(folder) != 0; }

private:
    std::map<std::filesystem::path, std::vector<TreeEntry>, FolderKeyLess> listings_;
};

// Reads one folder, sorted: folders first, dot-folders before other
// folders, then names byte by byte. None when the folder cannot be opened.
std::optional<std::vector<TreeEntry>> read_dir_listing(const std::filesystem::path& folder);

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
    DirCache& cache, const std::filesystem::path& folder, std::string_view filter, bool show_hidden_files);

// Marks the visible sub-folders of `folder` expanded, descending while
// `depth` <= 3: called with depth 1 it opens four levels.
void tree_expand_recursive(DirCache& cache, std::set<std::filesystem::path>& expanded,
    const std::filesystem::path& folder, int depth, bool show_hidden_files);

// One shown row of the tree.
struct TreeRow {
    TreeEntry entry;
    int depth = 0;
    bool expanded = false; // folders only

    bool operator==(const TreeRow&) const = default;
};

// The visible tree below `root` in pre-order. With a filter every kept folder
// shows expanded, and below a folder whose own name matches the filter no
// longer applies.
std::vector<TreeRow> visible_tree_rows(DirCache& cache, const std::filesystem::path& root,
    const std::set<std::filesystem::path>& expanded, const std::optional<std::string>& filter, bool show_hidden_files);

// Whether `path` lies at or below `folder`, component by component.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The whole path as text, ill-formed bytes as U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The path's last component as text ("" without one), ill-formed bytes as U+FFFD.
std::string last_component_text(const std::filesystem::path& path);

} // namespace scrivlet::sidebar
