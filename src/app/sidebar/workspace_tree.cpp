// The folder tree's commands: row clicks, expansion, refresh, the search
// filter, and what follows a create, rename or delete.

#include "src/app/sidebar/workspace_tree.h"

#include "src/app/sidebar/tree_dialogs.h"
#include "src/settings/settings.h"

#include <QElapsedTimer>

#include <system_error>

namespace scrivlet::sidebar {

namespace {
constexpr int filter_debounce_ms = 200;
// The longest the window waits on one step of expanding all.
constexpr int expand_slice_ms = 4;
// Beyond this many changed folders one walk of the whole tree costs less
// than finding each folder's row.
constexpr std::size_t changed_folders_limit = 4096;
} // namespace

WorkspaceTree::WorkspaceTree(SidebarHost& host) : host_(host)
{
    // The reader is a member, so it cannot outlive the `this` captured here.
    reader_.on_read = [this](const std::filesystem::path& folder, bool read) { on_listing_read(folder, read); };
}

// The walk and the pending reads are stopped before the state is cleared, so that nothing begun
// for the old root goes on into the new one. No render is requested here, and the search text and
// filter are left alone.
void WorkspaceTree::set_root(std::optional<std::filesystem::path> root)
{
    stop_expand_all();
    reader_.cancel_all();
    reader_.cache().clear();
    ++shape_revision_;
    changed_folders_.clear();
    expanded_dirs_.clear();
    tree_selection_.reset();
    folder_root_ = std::move(root);
}

void WorkspaceTree::note_changed_folder(const std::filesystem::path& folder)
{
    // With 4096 folders noted, the next one empties the list and is not added itself: the new
    // shape revision has the whole tree walked, which covers it. Requesting the render is left to
    // the callers.
    if (changed_folders_.size() >= changed_folders_limit) {
        ++shape_revision_;
        changed_folders_.clear();
        return;
    }
    changed_folders_.push_back(folder);
}

// Serves arrived listings and toggles alike, so a toggle raises the progress revision as well as
// its own.
void WorkspaceTree::folder_changed(const std::filesystem::path& folder)
{
    note_changed_folder(folder);
    notify_progress();
}

void WorkspaceTree::on_tree_row_click(const std::filesystem::path& path, bool is_dir)
{
    tree_selection_ = path;
    tree_selection_is_dir_ = is_dir;
    if (!is_dir) {
        host_.open_path_checked(path);
        // The selection shows as a highlight: the rows stay.
        host_.request_render();
        return;
    }
    // erase returns the number of entries removed: 0 means the folder was closed and is now
    // opened, 1 means it was open and has just been closed.
    if (!expanded_dirs_.erase(path))
        expanded_dirs_.insert(path);
    folder_toggled(path);
}

void WorkspaceTree::select_tree_entry(const std::filesystem::path& path, bool is_dir)
{
    tree_selection_ = path;
    tree_selection_is_dir_ = is_dir;
    tree_scroll_request_ = true;
    host_.request_render();
}

void WorkspaceTree::set_folder_expanded(const std::filesystem::path& path, bool expanded)
{
    if (expanded)
        expanded_dirs_.insert(path);
    else
        expanded_dirs_.erase(path);
    folder_toggled(path);
}

// Does nothing without an open folder. Requests no render itself.
void WorkspaceTree::reveal(const std::filesystem::path& path)
{
    if (!folder_root_)
        return;
    // With the root /r and the path /r/a/b/c.md this expands /r/a/b, then /r/a, and ends once an
    // ancestor is no longer within the root.
    for (auto ancestor = path.parent_path(); path_is_within(ancestor, *folder_root_);
         ancestor = ancestor.parent_path()) {
        std::error_code error;
        // symlink_status does not follow links, so a linked folder is not expanded; the error code
        // keeps a missing one from throwing.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(ancestor, error)))
            expanded_dirs_.insert(ancestor);
        // The top of a file system is its own parent, so with such a root the loop would never
        // end.
        if (ancestor == ancestor.parent_path())
            break;
    }
    tree_selection_ = path;
    tree_selection_is_dir_ = false;
    ++shape_revision_;
    // A filter still waiting on the search box's debounce would hide the row again.
    sidebar_filter_debounce_.clear();
    tree_filter_.reset();
    tree_scroll_request_ = true;
}

void WorkspaceTree::expand_all_folders()
{
    if (!folder_root_)
        return;
    // Replaces a walk already under way, so expanding starts again from the root.
    expand_all_.emplace();
    expand_all_->ready.push_back({*folder_root_, 1});
    continue_expand_all();
    host_.show_file_tree_section();
    notify();
}

// Walks what is read for a few milliseconds; a folder not read yet waits for
// its listing, and a walk cut short goes on at the next turn.
void WorkspaceTree::continue_expand_all()
{
    if (!expand_all_)
        return;
    const bool show_hidden = host_.settings().show_hidden_files;
    QElapsedTimer clock;
    clock.start();
    auto& ready = expand_all_->ready;
    while (!ready.empty()) {
        // Checked before a step is taken, so the steps left stay in `ready` for the next turn.
        // That turn has no caller to request a render and does so itself.
        if (clock.elapsed() >= expand_slice_ms) {
            expand_all_step_.replace(kit::run_after(this, 0, [this] {
                continue_expand_all();
                notify_progress();
            }));
            return;
        }
        const ExpandStep step = std::move(ready.front());
        ready.pop_front();
        // An empty listing means it is not read yet. The folder keeps its depth in `waiting`, and
        // on_listing_read puts it back into `ready`.
        const Listing listing = reader_.listing(step.folder);
        if (!listing) {
            expand_all_->waiting.emplace(step.folder, step.depth);
            continue;
        }
        for (const TreeEntry& entry : *listing) {
            if (!entry.is_dir || is_hidden_entry(entry, show_hidden))
                continue;
            // Only newly opened folders are noted, but those already open are walked too, as there
            // may be closed ones below them.
            if (expanded_dirs_.insert(entry.path).second)
                note_changed_folder(entry.path);
            // For root/a/b/c/d/e the steps are the root (1), a (2), b (3) and c (4). The last one
            // opens d but queues nothing, so e stays closed.
            if (step.depth <= 3)
                ready.push_back({entry.path, step.depth + 1});
        }
    }
    // `ready` refers into `expand_all_` and must not be used after this. While folders still wait,
    // the walk stays alive for their listings.
    if (expand_all_->waiting.empty())
        stop_expand_all();
}

void WorkspaceTree::stop_expand_all()
{
    expand_all_.reset();
    expand_all_step_.clear();
}

void WorkspaceTree::on_listing_read(const std::filesystem::path& folder, bool read)
{
    if (expand_all_) {
        if (const auto waiting = expand_all_->waiting.find(folder); waiting != expand_all_->waiting.end()) {
            // A folder that cannot be read is passed over.
            if (read)
                expand_all_->ready.push_back({folder, waiting->second});
            expand_all_->waiting.erase(waiting);
            // Needed after a failed read too: it may have been the last folder waited for, and the
            // walk has to end. A turn already scheduled does this by itself.
            if (!expand_all_step_.is_active())
                continue_expand_all();
        }
    }
    if (read)
        folder_changed(folder);
}

void WorkspaceTree::fold_all_folders()
{
    stop_expand_all();
    // Reads only expanding wanted are dropped; the rows ask again for theirs.
    reader_.cancel_all();
    expanded_dirs_.clear();
    notify();
}

void WorkspaceTree::refresh_tree()
{
    reader_.cache().clear();
    notify();
}

void WorkspaceTree::tree_collapse_toggle()
{
    // A running walk counts as expanded even before its first folder opens, so a second call stops
    // it rather than starting another.
    if (expanded_dirs_.empty() && !expand_all_) {
        expand_all_folders();
        return;
    }
    fold_all_folders();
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
    // A text change that arrives after closing cannot start a new wait.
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
    // With the root /r, selecting the folder /r/a or the file /r/a/x.md gives /r/a; no selection,
    // or one outside the root, gives /r.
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
    // The qualified name reaches the free function; unqualified, the call would find this member.
    sidebar::open_tree_create_dialog(host_.window(), *this, folder, kind);
}

void WorkspaceTree::after_tree_create(
    const std::filesystem::path& folder, const std::filesystem::path& path, bool is_dir)
{
    // The cached listing of the parent lacks the new entry, and a closed parent would hide its
    // row.
    reader_.cache().clear();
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
    reader_.cache().clear();
    notify();
}

void WorkspaceTree::after_tree_delete(const DocumentView* document, const std::filesystem::path& path)
{
    // With a null document there is nothing to close, and only the tree is updated.
    if (document)
        host_.close_document(document);
    if (tree_selection_ && *tree_selection_ == path)
        tree_selection_.reset();
    reader_.cache().clear();
    notify();
}

} // namespace scrivlet::sidebar
