// The shell's folder-tree commands: row clicks, expansion, refresh, the
// search filter, and what follows a create, rename or delete.

#include "src/app/app_shell.h"
#include "src/app/sidebar/tree_dialogs.h"
#include "src/document/document_view.h"
#include "src/document/image/image_view.h"
#include "src/util/same_path.h"

#include <QWidget>

namespace scrivlet {

namespace {
constexpr int filter_debounce_ms = 200;
}

QWidget* AppShell::window() const
{
    return window_;
}

void AppShell::on_tree_row_click(const std::filesystem::path& path, bool is_dir)
{
    // The selection is stored before the file is opened, so it stands whatever comes of the
    // opening.
    tree_selection_ = path;
    tree_selection_is_dir_ = is_dir;
    if (!is_dir) {
        open_path_checked(path);
        notify();
        return;
    }
    // erase() returns how many entries it removed. Zero means the folder was collapsed, so it is
    // inserted; otherwise the erase has already collapsed it.
    if (!expanded_dirs_.erase(path))
        expanded_dirs_.insert(path);
    notify();
}

// Unlike a row click, this neither opens a file nor toggles a folder; it moves the selection and
// asks for the tree to scroll.
void AppShell::select_tree_entry(const std::filesystem::path& path, bool is_dir)
{
    tree_selection_ = path;
    tree_selection_is_dir_ = is_dir;
    tree_scroll_request_ = true;
    notify();
}

void AppShell::set_folder_expanded(const std::filesystem::path& path, bool expanded)
{
    if (expanded)
        expanded_dirs_.insert(path);
    else
        expanded_dirs_.erase(path);
    notify();
}

void AppShell::expand_all_folders()
{
    if (!folder_root_)
        return;
    sidebar::tree_expand_recursive(dir_cache_, expanded_dirs_, *folder_root_, 1, settings_.show_hidden_files);
    // A collapsed section would hide the expanded folders, so it is opened too. The member and the
    // setting change together, and the session is saved only when they did change.
    if (file_tree_collapsed_) {
        file_tree_collapsed_ = false;
        settings_.file_tree_collapsed = false;
        save_session();
    }
    notify();
}

// Only the cached listings are dropped. Expanded folders, selection and filter survive a refresh.
void AppShell::refresh_tree()
{
    dir_cache_.clear();
    notify();
}

void AppShell::tree_collapse_toggle()
{
    // One expanded folder is enough for the toggle to collapse everything; it expands only when
    // none is expanded.
    if (expanded_dirs_.empty()) {
        expand_all_folders();
        return;
    }
    expanded_dirs_.clear();
    notify();
}

void AppShell::toggle_sidebar_search()
{
    if (sidebar_search_open_) {
        close_sidebar_search();
        return;
    }
    sidebar_search_open_ = true;
    sidebar_search_text_.clear();
    notify();
}

void AppShell::close_sidebar_search()
{
    sidebar_search_open_ = false;
    sidebar_search_text_.clear();
    // The pending call and the applied filter go together with the text, so the next search starts
    // from an unfiltered tree.
    sidebar_filter_debounce_.clear();
    tree_filter_.reset();
    notify();
}

void AppShell::on_sidebar_search_changed(const QString& text)
{
    if (!sidebar_search_open_)
        return;
    sidebar_search_text_ = text;
    // The delayed call reads sidebar_search_text_ when it runs, so it filters by the latest text
    // and not by the text that scheduled it.
    sidebar_filter_debounce_.replace(kit::run_after(this, filter_debounce_ms, [this] { apply_sidebar_filter(); }));
}

void AppShell::apply_sidebar_filter()
{
    // With the search closed, the filter is reset and the stored text is not used.
    tree_filter_ = sidebar_search_open_ ? sidebar::normalize_filter(sidebar_search_text_.toStdString()) : std::nullopt;
    notify();
}

void AppShell::tree_create_at_selection(sidebar::TreeCreateKind kind)
{
    if (!folder_root_)
        return;
    // The root is the fallback when nothing is selected or the selection lies outside it. With
    // root /p, a selected folder /p/src is used itself, while a selected file /p/src/a.txt gives
    // its parent /p/src.
    std::filesystem::path folder = *folder_root_;
    if (tree_selection_ && sidebar::path_is_within(*tree_selection_, *folder_root_)) {
        if (tree_selection_is_dir_)
            folder = *tree_selection_;
        else if (tree_selection_->has_parent_path())
            folder = tree_selection_->parent_path();
    }
    open_tree_create_dialog(folder, kind);
}

void AppShell::open_tree_create_dialog(const std::filesystem::path& folder, sidebar::TreeCreateKind kind)
{
    sidebar::open_tree_create_dialog(window_, *this, folder, kind);
}

void AppShell::after_tree_create(const std::filesystem::path& folder, const std::filesystem::path& path, bool is_dir)
{
    dir_cache_.clear();
    // The parent folder is expanded so that the new, selected entry has a visible row.
    expanded_dirs_.insert(folder);
    tree_selection_ = path;
    tree_selection_is_dir_ = is_dir;
    notify();
}

void AppShell::after_tree_rename(const std::filesystem::path& new_path, const std::filesystem::path& old_path)
{
    // Every tab of the file follows it: one left behind would save its
    // text back under the old name.
    bool retargeted = false;
    for (std::size_t i = 0; i < tab_count(); ++i) {
        DocumentView* document = document_at(i);
        // Documents that have no path yet cannot match and are passed over.
        if (!document->file().path || !is_same_path(*document->file().path, old_path))
            continue;
        // The path changes before notify(), so observers of the document already see the new one.
        document->file().path = new_path;
        if (image::ImageView* viewer = document->image_view())
            viewer->set_path(new_path);
        document->notify();
        retargeted = true;
    }
    // The recent files and the session are touched only if an open tab followed the rename.
    if (retargeted) {
        settings_.remember_recent_file(new_path);
        save_session();
    }
    if (tree_selection_ && *tree_selection_ == old_path) {
        tree_selection_ = new_path;
        // The folder flag is read again from disk under the new name; the old path no longer
        // exists there.
        tree_selection_is_dir_ = sidebar::is_real_folder(new_path);
    }
    dir_cache_.clear();
    notify();
}

void AppShell::after_tree_delete(const DocumentView* document, const std::filesystem::path& path)
{
    // The document is null when no open tab belongs to the deleted path.
    if (document)
        close_document(document);
    if (tree_selection_ && *tree_selection_ == path)
        tree_selection_.reset();
    dir_cache_.clear();
    notify();
}

} // namespace scrivlet
