/*
 * Reads folders into sorted listings, caches them, and flattens them into the rows that the tree
 * shows. The walks take listings through ListingSource and treat a missing one as an empty branch,
 * so they work on a tree that is only partly read and give more rows when repeated later. Rows
 * share ownership of the listing they come from and therefore outlive a cleared cache. An epoch,
 * raised at each clear, keeps a listing whose read began earlier from being stored afterwards.
 */
#include "src/app/sidebar/folder_tree.h"

#include "src/util/unicode_class.h"
#include "src/util/utf8.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace scrivlet::sidebar {
namespace {

// The path without trailing separators (a root stays a root).
fs::path folder_key(const fs::path& path)
{
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(std::move(text));
}

// A path's text read a character at a time, runs of separators as one and
// without a trailing separator (a root stays a root): the keys of one folder
// written two ways read the same, and comparing them allocates nothing,
// which the tree does for every folder at every update.
class KeyChars {
public:
    explicit KeyChars(std::string_view text) : text_(text)
    {
        // Stopping at one character keeps the root "/" from becoming empty.
        while (text_.size() > 1 && text_.back() == '/')
            text_.remove_suffix(1);
    }

    bool done() const { return at_ >= text_.size(); }
    // Must not be called once done() is true. "/a//b/" is read as "/", "a", "/", "b".
    char next()
    {
        const char c = text_[at_++];
        if (c == '/') {
            while (at_ < text_.size() && text_[at_] == '/')
                ++at_;
        }
        return c;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

bool starts_with_dot(const std::string& name)
{
    return !name.empty() && name.front() == '.';
}

bool listing_order(const TreeEntry& a, const TreeEntry& b)
{
    if (a.is_dir != b.is_dir)
        return a.is_dir;
    if (a.is_dir && starts_with_dot(a.name) != starts_with_dot(b.name))
        return starts_with_dot(a.name);
    return a.name < b.name; // bytes of UTF-8 order as code points do
}

TreeEntry make_entry(const fs::directory_entry& entry)
{
    TreeEntry result;
    result.path = entry.path();
    result.name = utf8::to_valid(entry.path().filename().native());
    // Folded once here, so that matching a filter is a plain substring search.
    result.folded_name = unicode_lower(result.name);
    // The type comes with the enumeration, so a plain entry costs no call;
    // a link, even to a folder, is listed as a file and never descended into.
    std::error_code error;
    result.is_dir = !entry.is_symlink(error) && entry.is_directory(error);
    return result;
}

// Whether a visible entry below `folder` matches; each folder's answer is
// kept for the walk, which asks again for every folder it shows.
bool has_match(ListingSource& listings, const fs::path& folder, std::string_view filter, bool show_hidden,
    std::map<fs::path, bool>* memo)
{
    if (memo) {
        if (const auto known = memo->find(folder); known != memo->end())
            return known->second;
    }
    // A folder without a listing counts as having no match for now, and that answer is not kept in
    // the memo. Asking may itself start a read, depending on the source.
    const Listing listing = listings.listing(folder);
    if (!listing)
        return false;
    bool found = false;
    for (const TreeEntry& entry : *listing) {
        if (is_hidden_entry(entry, show_hidden))
            continue;
        // The entry's own name is tested first, so sub-folders are searched only when needed, and
        // the first match ends the loop.
        if (name_matches(entry, filter)
            || (entry.is_dir && has_match(listings, entry.path, filter, show_hidden, memo))) {
            found = true;
            break;
        }
    }
    if (memo)
        memo->emplace(folder, found);
    return found;
}

struct RowWalk {
    ListingSource& listings;
    const std::set<fs::path>& expanded;
    bool show_hidden;
    std::vector<TreeRow>& rows;
    // Keyed by folder alone. That is enough because one walk uses a single filter text: a folder's
    // children get either the same filter or none.
    std::map<fs::path, bool> matches;

    void append(const fs::path& folder, int depth, const std::optional<std::string>& filter)
    {
        const Listing listing = listings.listing(folder);
        if (!listing)
            return;
        for (const TreeEntry& entry : *listing) {
            if (is_hidden_entry(entry, show_hidden))
                continue;
            // With the filter "doc", a folder "docs" matches by itself, so its contents are walked
            // without a filter and its sub-folders follow the expanded set again. A folder "src"
            // kept only for "src/docs" passes the filter on.
            std::optional<std::string> inner_filter;
            bool shown_expanded = false;
            if (filter) {
                const bool own_match = name_matches(entry, *filter);
                if (!entry.is_dir && !own_match)
                    continue;
                if (entry.is_dir && !own_match && !has_match(listings, entry.path, *filter, show_hidden, &matches))
                    continue;
                shown_expanded = entry.is_dir;
                if (!own_match)
                    inner_filter = filter;
            } else {
                shown_expanded = entry.is_dir && expanded.count(entry.path) != 0;
            }
            // The aliasing constructor points at the entry but shares ownership of the whole
            // listing, so no entry is copied.
            rows.push_back({std::shared_ptr<const TreeEntry>(listing, &entry), depth, shown_expanded});
            // Links are never marked as folders, so this recursion cannot run in a circle through
            // one.
            if (shown_expanded)
                append(entry.path, depth + 1, inner_filter);
        }
    }
};

} // namespace

bool FolderKeyLess::operator()(const fs::path& a, const fs::path& b) const
{
    KeyChars left(a.native());
    KeyChars right(b.native());
    while (!left.done() && !right.done()) {
        // Compared as unsigned bytes; where char is signed, bytes from 0x80 up would otherwise
        // sort before ASCII.
        const unsigned char x = left.next();
        const unsigned char y = right.next();
        if (x != y)
            return x < y;
    }
    // When one key is the start of the other, the shorter comes first: "/a" before "/a/b". "/a//b"
    // and "/a/b/" end together, so neither is less and they are one key.
    return left.done() && !right.done();
}

std::optional<std::vector<TreeEntry>> read_dir_listing(const fs::path& folder, std::stop_token stop)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return std::nullopt;
    std::vector<TreeEntry> entries;
    for (const fs::directory_iterator end; it != end;) {
        // A stopped read drops what it has gathered, so a partial listing is not taken for a whole
        // one.
        if (stop.stop_requested())
            return std::nullopt;
        entries.push_back(make_entry(*it));
        it.increment(error);
        if (error) // the rest of the folder cannot be read
            break;
    }
    // Different ill-formed names can become equal text; the stable sort leaves those in the order
    // they were read.
    std::stable_sort(entries.begin(), entries.end(), listing_order);
    return entries;
}

Listing DirCache::listing(const fs::path& folder)
{
    if (Listing known = find(folder))
        return known;
    auto entries = read_dir_listing(folder);
    if (!entries)
        return nullptr;
    return store(folder, std::move(*entries), epoch_);
}

Listing DirCache::find(const fs::path& folder) const
{
    const auto it = listings_.find(folder);
    return it == listings_.end() ? nullptr : it->second;
}

Listing DirCache::store(const fs::path& folder, std::vector<TreeEntry> entries, std::uint64_t epoch)
{
    if (epoch != epoch_)
        return nullptr;
    // The first listing stored under an epoch wins: a second store for the same folder returns the
    // kept one, so callers share a single object.
    auto& kept = listings_[folder];
    if (!kept)
        kept = std::make_shared<const std::vector<TreeEntry>>(std::move(entries));
    return kept;
}

void DirCache::clear()
{
    listings_.clear();
    ++epoch_;
}

bool is_hidden_entry(const TreeEntry& entry, bool show_hidden_files)
{
    if (!show_hidden_files && starts_with_dot(entry.name))
        return true;
    // Applies to folders only: a plain file named "node_modules" is shown.
    return entry.is_dir && (entry.name == ".git" || entry.name == "node_modules");
}

std::optional<std::string> normalize_filter(std::string_view text)
{
    std::string folded = unicode_lower(trim_white_space(text));
    if (folded.empty())
        return std::nullopt;
    return folded;
}

bool name_matches(const TreeEntry& entry, std::string_view filter)
{
    return entry.folded_name.find(filter) != std::string::npos;
}

bool folder_has_match(ListingSource& listings, const fs::path& folder, std::string_view filter, bool show_hidden_files)
{
    // Without a memo, a single question keeps nothing between folders.
    return has_match(listings, folder, filter, show_hidden_files, nullptr);
}

void tree_expand_recursive(
    ListingSource& listings, std::set<fs::path>& expanded, const fs::path& folder, int depth, bool show_hidden_files)
{
    // A branch whose listing is missing ends here; its folder stays marked, but what lies below is
    // marked only by another call.
    const Listing listing = listings.listing(folder);
    if (!listing)
        return;
    for (const TreeEntry& entry : *listing) {
        if (!entry.is_dir || is_hidden_entry(entry, show_hidden_files))
            continue;
        expanded.insert(entry.path);
        // Called with depth 1, the calls at depths 1, 2 and 3 descend, and the one at depth 4
        // marks its folders and stops.
        if (depth <= 3)
            tree_expand_recursive(listings, expanded, entry.path, depth + 1, show_hidden_files);
    }
}

std::vector<TreeRow> visible_tree_rows(ListingSource& listings, const fs::path& root,
    const std::set<fs::path>& expanded, const std::optional<std::string>& filter, bool show_hidden_files)
{
    std::vector<TreeRow> rows;
    RowWalk{listings, expanded, show_hidden_files, rows, {}}.append(root, 0, filter);
    return rows;
}

std::vector<TreeRow> folder_contents_rows(ListingSource& listings, const fs::path& folder, int depth,
    const std::set<fs::path>& expanded, bool show_hidden_files)
{
    std::vector<TreeRow> rows;
    RowWalk{listings, expanded, show_hidden_files, rows, {}}.append(folder, depth, std::nullopt);
    return rows;
}

// Compares text without touching the disk, so links and ".." are not resolved. "/a/b" is within
// "/a", "/ab" is not, and an empty folder contains every path.
bool path_is_within(const fs::path& path, const fs::path& folder)
{
    auto part = path.begin();
    for (const auto& folder_part : folder) {
        if (folder_part.empty()) // a trailing separator
            continue;
        if (part == path.end() || *part != folder_part)
            return false;
        ++part;
    }
    return true;
}

std::string path_text(const fs::path& path)
{
    return utf8::to_valid(path.native());
}

std::string last_component_text(const fs::path& path)
{
    // Trailing separators go first, because filename() of "/a/b/" is empty while that of "/a/b" is
    // "b".
    const fs::path name = folder_key(path).filename();
    return utf8::to_valid(name.native());
}

} // namespace scrivlet::sidebar
