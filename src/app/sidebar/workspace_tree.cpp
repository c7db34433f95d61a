// The folder tree's commands: row clicks, expansion, refresh, the search
// filter, and what follows a create, rename or delete.

#include "src/app/sidebar/workspace_tree.h"

#include "src/app/sidebar/tree_dialogs.h"
#include "src/settings/settings.h"

#include <system_error>

namespace scrivlet::sidebar {

namespace {
constexpr int filter_debounce_ms = 200;
}

WorkspaceTree::WorkspaceTree(SidebarHost& host) : host_(host)
{
}

void WorkspaceTree::set_root(std::optional<std::filesystem::path> root)
{
    dir_cache_.clear();
    expanded_dirs_.clear();
    tree_selection_.reset();
    folder_root_ = std::move(root);
}

void WorkspaceTree::on_tree_row_click(const std::filesystem::path& path, bool is_dir)
{
    tree_selection_ = path;
    tree_selection_is_dir_ = is_dir;
    if (!is_dir) {
        host_.open_path_checked(path);
        notify();
        return;
    }
    if (!expanded_dirs_.erase(path))
        expanded_dirs_.insert(path);
    notify();
}

void WorkspaceTree::select_tree_entry(const std::filesystem::path& path, bool is_dir)
{
    tree_selection_ = path;
    tree_selection_is_dir_ = is_dir;
    tree_scroll_request_ = true;
    notify();
}

void WorkspaceTree::set_folder_expanded(const std::filesystem::path& path, bool expanded)
{
    if (expanded)
        expanded_dirs_.insert(path);
    else
        expanded_dirs_.erase(path);
    notify();
}

void WorkspaceTree::reveal(const std::filesystem::path& path)
{
    if (!folder_root_)
        return;
    for (auto ancestor = path.parent_path(); path_is_within(ancestor, *folder_root_);
         ancestor = ancestor.parent_path()) {
        std::error_code error;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(ancestor, error)))
            expanded_dirs_.insert(ancestor);
        if (ancestor == ancestor.parent_path())
            break;
    }
    tree_selection_ = path;
    tree_selection_is_dir_ = false;
    // A filter still waiting on the search box's debounce would hide the row again.
    sidebar_filter_debounce_.clear();
    tree_filter_.reset();
    tree_scroll_request_ = true;
}

void WorkspaceTree::expand_all_folders()
{
    if (!folder_root_)
        return;
    tree_expand_recursive(dir_cache_, expanded_dirs_, *folder_root_, 1, host_.settings().show_hidden_files);
    host_.show_file_tree_section();
    notify();
}

void WorkspaceTree::fold_all_folders()
{
    expanded_dirs_.clear();
    notify();
}

void WorkspaceTree::refresh_tree()
{
    dir_cache_.clear();
    notify();
}

void WorkspaceTree::tree_collapse_toggle()
{
    if (expanded_dirs_.empty()) {
        expand_all_folders();
        return;
    }
    expanded_dirs_.clear();
    notify();
}

void WorkspaceTree::toggle_sidebar_search()
{
    if (sidebar_search_open_) {
        close_sidebar_search();
        return;
    }
    sidebar_search_open_ = true;
    sidebar_search_text_.clear();
    notify();
}

void WorkspaceTree::close_sidebar_search()
{
    sidebar_search_open_ = false;
    sidebar_search_text_.clear();
    sidebar_filter_debounce_.clear();
    tree_filter_.reset();
    notify();
}

void WorkspaceTree::on_sidebar_search_changed(const QString& text)
{
    if (!sidebar_search_open_)
        return;
    sidebar_search_text_ = text;
    sidebar_filter_debounce_.replace(kit::run_after(this, filter_debounce_ms, [this] { apply_sidebar_filter(); }));
}

void WorkspaceTree::apply_sidebar_filter()
{
    tree_filter_ = sidebar_search_open_ ? normalize_filter(sidebar_search_text_.toStdString()) : std::nullopt;
    notify();
}

void WorkspaceTree::tree_create_at_selection(TreeCreateKind kind)
{
    if (!folder_root_)
        return;
    std::filesystem::path folder = *folder_root_;
    if (tree_selection_ && path_is_within(*tree_selection_, *folder_root_)) {
        if (tree_selection_is_dir_)
            folder = *tree_selection_;
        else if (tree_selection_->has_parent_path())
            folder = tree_selection_->parent_path();
    }
    open_tree_create_dialog(folder, kind);
}

void WorkspaceTree::open_tree_create_dialog(const std::filesystem::path& folder, TreeCreateKind kind)
{
    sidebar::open_tree_create_dialog(host_.window(), *this, folder, kind);
}

void WorkspaceTree::after_tree_create(
    const std::filesystem::path& folder, const std::filesystem::path& path, bool is_dir)
{
    dir_cache_.clear();
    expanded_dirs_.insert(folder);
    tree_selection_ = path;
    tree_selection_is_dir_ = is_dir;
    notify();
}

void WorkspaceTree::after_tree_rename(const std::filesystem::path& new_path, const std::filesystem::path& old_path)
{
    host_.follow_renamed_file(new_path, old_path);
    if (tree_selection_ && *tree_selection_ == old_path) {
        tree_selection_ = new_path;
        tree_selection_is_dir_ = is_real_folder(new_path);
    }
    dir_cache_.clear();
    notify();
}

void WorkspaceTree::after_tree_delete(const DocumentView* document, const std::filesystem::path& path)
{
    if (document)
        host_.close_document(document);
    if (tree_selection_ && *tree_selection_ == path)
        tree_selection_.reset();
    dir_cache_.clear();
    notify();
}

} // namespace scrivlet::sidebar
