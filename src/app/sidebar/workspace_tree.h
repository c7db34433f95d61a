#pragma once

#include "src/app/sidebar/folder_reader.h"
#include "src/app/sidebar/folder_tree.h"
#include "src/app/sidebar/sidebar_host.h"
#include "src/app/sidebar/tree_file_ops.h"
#include "src/kit/executor.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace scrivlet {
class DocumentView;
}

namespace scrivlet::sidebar {

// The open folder as the side bar shows it: its root, the expanded folders,
// the selected row, the search filter and the cached listings, with the tree
// commands. The side bar's widgets hold it and reach the shell only through
// its host. UI thread only.
class WorkspaceTree : public QObject {
    Q_OBJECT

public:
    explicit WorkspaceTree(SidebarHost& host);

    SidebarHost& host() const { return host_; }

    const std::optional<std::filesystem::path>& folder_root() const { return folder_root_; }
    const std::set<std::filesystem::path>& expanded_dirs() const { return expanded_dirs_; }
    const std::optional<std::filesystem::path>& tree_selection() const { return tree_selection_; }
    bool tree_selection_is_dir() const { return tree_selection_is_dir_; }
    DirCache& dir_cache() { return reader_.cache(); }
    // Where the rows take their listings: what is not read yet arrives later.
    ListingSource& listings() { return reader_; }
    // Whether a listing is being read.
    bool reading() const { return reader_.busy(); }
    // Grows whenever the shown tree may have changed shape by a command: a
    // folder revealed, the listings forgotten, the filter or the root
    // changed.
    std::uint64_t shape_revision() const { return shape_revision_ + reader_.cache().epoch(); }
    // Grows as one folder is opened or closed by a command.
    std::uint64_t toggle_revision() const { return toggle_revision_; }
    // Grows as background work changes the shape: a listing arrived, expanding
    // all went on.
    std::uint64_t progress_revision() const { return progress_revision_; }
    // The folders whose rows changed by toggles or progress since the last
    // call: their listing arrived, or they were opened or closed. A change
    // of shape (a new revision) empties it, as the rows are walked again
    // whole.
    std::vector<std::filesystem::path> take_changed_folders() { return std::exchange(changed_folders_, {}); }
    // Whether expanding all still waits for listings.
    bool expanding_all() const { return expand_all_.has_value(); }
    const std::optional<std::string>& tree_filter() const { return tree_filter_; }
    bool sidebar_search_open() const { return sidebar_search_open_; }
    // Asked by revealing a file: the side panel scrolls to its row.
    bool take_tree_scroll_request() { return std::exchange(tree_scroll_request_, false); }

    // Shows `root` (or no folder) with every folder collapsed, nothing
    // selected and no listing cached.
    void set_root(std::optional<std::filesystem::path> root);
    void on_tree_row_click(const std::filesystem::path& path, bool is_dir);
    // Moves the selection without opening or toggling anything.
    void select_tree_entry(const std::filesystem::path& path, bool is_dir);
    void set_folder_expanded(const std::filesystem::path& path, bool expanded);
    // Expands the folders down to `path` inside the open folder, selects it,
    // drops the filter and asks for its row to be scrolled into view.
    void reveal(const std::filesystem::path& path);
    // Four levels below the open folder; opens a collapsed tree section.
    // Expands what is read at once and the rest as it arrives; collapsing,
    // folding all or opening another folder stops it.
    void expand_all_folders();
    void fold_all_folders();
    // Forgets every cached listing; the tree keeps its shape.
    void refresh_tree();
    void tree_collapse_toggle();
    void toggle_sidebar_search();
    void close_sidebar_search();
    // Each change restarts the 200 ms wait before the filter applies.
    void on_sidebar_search_changed(const QString& text);
    void apply_sidebar_filter();
    // Next to the selection: a selected folder, a selected file's folder, or
    // the open folder.
    void tree_create_at_selection(TreeCreateKind kind);
    void open_tree_create_dialog(const std::filesystem::path& folder, TreeCreateKind kind);
    void after_tree_create(const std::filesystem::path& folder, const std::filesystem::path& path, bool is_dir);
    void after_tree_rename(const std::filesystem::path& new_path, const std::filesystem::path& old_path);
    void after_tree_delete(const DocumentView* document, const std::filesystem::path& path);

private:
    // A folder to expand the sub-folders of, and its level below the root.
    struct ExpandStep {
        std::filesystem::path folder;
        int depth = 1;
    };
    struct ExpandAll {
        std::deque<ExpandStep> ready;
        std::map<std::filesystem::path, int, FolderKeyLess> waiting; // for their listing
    };

    void notify()
    {
        ++shape_revision_;
        changed_folders_.clear();
        host_.request_render();
    }
    void notify_progress()
    {
        ++progress_revision_;
        host_.request_render();
    }
    // The rows of `folder` alone need updating; past a limit the whole tree
    // is walked again instead.
    void note_changed_folder(const std::filesystem::path& folder);
    void folder_changed(const std::filesystem::path& folder);
    void folder_toggled(const std::filesystem::path& folder)
    {
        ++toggle_revision_;
        folder_changed(folder);
    }
    void continue_expand_all();
    void stop_expand_all();
    void on_listing_read(const std::filesystem::path& folder, bool read);

    SidebarHost& host_;
    std::optional<std::filesystem::path> folder_root_;
    std::set<std::filesystem::path> expanded_dirs_;
    std::optional<std::filesystem::path> tree_selection_;
    bool tree_selection_is_dir_ = false;
    FolderReader reader_;
    std::optional<ExpandAll> expand_all_;
    kit::TaskSlot expand_all_step_;
    std::uint64_t shape_revision_ = 0;
    std::uint64_t toggle_revision_ = 0;
    std::uint64_t progress_revision_ = 0;
    std::vector<std::filesystem::path> changed_folders_;
    std::optional<std::string> tree_filter_;
    bool sidebar_search_open_ = false;
    QString sidebar_search_text_;
    kit::TaskSlot sidebar_filter_debounce_;
    bool tree_scroll_request_ = false;
};

} // namespace scrivlet::sidebar
