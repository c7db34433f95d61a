// The tab list, its commands and the save guard.

#include "src/app/app_shell.h"
#include "src/app/shell_dialogs.h"
#include "src/app/shell_tab.h"
#include "src/app/sidebar/tree_dialogs.h"
#include "src/document/document_view.h"
#include "src/document/image/image_view.h"
#include "src/document/large_editor/large_editor.h"
#include "src/kit/executor.h"
#include "src/kit/notification_stack.h"
#include "src/util/profile_dirs.h"
#include "src/util/same_path.h"

#include <algorithm>
#include <system_error>

namespace scrivlet {
void AppShell::push_tab(std::unique_ptr<DocumentView> document, bool save)
{
    auto tab = std::make_unique<Tab>();
    DocumentView* view = document.get();
    tab->subscription =
        view->events().subscribe([this, view](const DocumentEvent& event) { on_document_event(*view, event); });
    tab->view = std::move(document);
    tab->id = next_tab_id_++;
    // A document's own re-render also changes what the window shows of it.
    connect(view, &kit::Entity::render_requested, this, &kit::Entity::notify);
    tabs_.push_back(std::move(tab));
    active_ = tabs_.size() - 1;
    tab_scroll_request_ = active_;
    if (save)
        save_session();
    focus_request_ = FocusRequest{false, view};
    notify();
}

void AppShell::close_tab_at(std::size_t index)
{
    if (index >= tabs_.size())
        return;
    std::unique_ptr<Tab> closed = std::move(tabs_[index]);
    closed->view->stop_checkpoint();
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
    const std::size_t remaining = tabs_.size();
    closed->view->discard_backup();

    if (remaining == 0) {
        active_ = 0;
    } else {
        if (active_ > index)
            --active_;
        else if (active_ >= remaining)
            active_ = remaining - 1;
        tab_scroll_request_ = active_;
        focus_request_ = FocusRequest{false, active_document()};
    }
    // A save-as dialog still open for the document writes it when answered.
    hand_over_to_pending_save_as(window_, closed->view);
    opening_keys_.erase(closed->view.get());
    closed.reset();
    save_session();
    notify();
}

void AppShell::close_document(const DocumentView* document)
{
    if (const auto index = index_of(document))
        close_tab_at(*index);
}

void AppShell::close_active_tab()
{
    DocumentView* document = active_document();
    if (!document)
        return;
    if (document->is_dirty()) {
        // The question is about the tab shown, which may have just become active.
        notify();
        open_save_before_close_dialog(window_, *this, *document);
        return;
    }
    close_tab_at(active_);
}

void AppShell::close_tab_from_strip(std::size_t index)
{
    active_ = index;
    close_active_tab();
}

void AppShell::new_document()
{
    ++untitled_counter_;
    push_tab(make_document(nullptr, std::nullopt, settings_.markdown_mode, untitled_counter_), true);
}

void AppShell::set_view_mode(ViewMode mode)
{
    DocumentView* document = active_document();
    if (!document)
        return;
    if (const auto group = view_mode_group(document->file().path, document->kind())) {
        if (*group == "html")
            settings_.html_mode = mode;
        else if (*group == "csv")
            settings_.csv_mode = mode;
        else
            settings_.markdown_mode = mode;
    }
    document->request_view_mode(mode);
    save_session();
}

void AppShell::select_tab(std::size_t index)
{
    activate_tab_quietly(index);
    save_session();
}

void AppShell::activate_tab_quietly(std::size_t index)
{
    active_ = index;
    tab_scroll_request_ = index;
    // Typing goes on in the document just chosen.
    focus_request_ = FocusRequest{false, active_document()};
    notify();
}

void AppShell::cycle_tab(int step)
{
    const std::size_t count = tabs_.size();
    if (count < 2)
        return;
    select_tab(step > 0 ? (active_ + 1) % count : (active_ == 0 ? count - 1 : active_ - 1));
}

void AppShell::on_document_event(DocumentView& document, const DocumentEvent& event)
{
    switch (event.kind) {
    case DocumentEvent::Kind::OpenPath:
        open_path_checked(event.path);
        return;
    case DocumentEvent::Kind::DirtyChanged:
        save_session();
        settle_close_after_save(document);
        return;
    case DocumentEvent::Kind::Changed:
        settle_close_after_save(document);
        notify();
        return;
    }
}

void AppShell::close_when_saved(DocumentView& document)
{
    close_after_save_ = &document;
}

void AppShell::settle_close_after_save(DocumentView& document)
{
    const large_editor::LargeEditor* editor = document.large_editor();
    if (close_after_save_ != &document || !editor || editor->saving())
        return;
    close_after_save_.clear();
    if (!editor->is_dirty()) {
        // Not inside the document's own event: it is still on the stack.
        kit::post_to_ui(this, [this, view = QPointer<DocumentView>(&document)] {
            if (view && !view->is_dirty())
                close_document(view);
        });
        return;
    }
    // The tab and its checkpoint stay; the user learns why.
    if (editor->editor_message())
        notify_window(kit::NotificationKind::Error, QString::fromStdString(*editor->editor_message()));
}

void AppShell::on_tab_close_action(const TabCloseAction& action)
{
    const std::size_t count = tabs_.size();
    if (action.index >= count)
        return;
    const auto index = static_cast<std::size_t>(action.index);
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < count; ++i) {
        const bool designated = [&] {
            switch (action.scope) {
            case CloseScope::This: return i == index;
            case CloseScope::Others: return i != index;
            case CloseScope::Left: return i < index;
            case CloseScope::Right: return i > index;
            case CloseScope::Saved: return !tabs_[i]->view->is_dirty();
            case CloseScope::All: return true;
            }
            return false;
        }();
        if (designated)
            indices.push_back(i);
    }
    if (indices.empty())
        return;
    const auto dirty = static_cast<std::uint64_t>(
        std::count_if(indices.begin(), indices.end(), [this](std::size_t i) { return tabs_[i]->view->is_dirty(); }));
    if (dirty > 0 && action.scope == CloseScope::This) {
        active_ = index;
        close_active_tab();
        return;
    }
    if (dirty > 0) {
        open_close_tabs_dialog(window_, *this, std::move(indices), dirty);
        return;
    }
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        close_tab_at(*it);
}

void AppShell::on_tab_file_action(const TabFileAction& action)
{
    switch (action.op) {
    case TabFileOp::OpenInTab:
        open_document(action.path);
        return;
    case TabFileOp::RevealInTree:
        reveal_in_tree(action.path);
        return;
    case TabFileOp::Rename:
        sidebar::open_tree_rename_dialog(window_, tree_, action.path);
        return;
    case TabFileOp::Delete:
        sidebar::open_tree_delete_dialog(window_, tree_, action.path);
        return;
    }
}

void AppShell::reveal_in_tree(const std::filesystem::path& path)
{
    const auto& root = tree_.folder_root();
    if (!root || !sidebar::path_is_within(path, *root)) {
        notify_window(kit::NotificationKind::Warning, QStringLiteral("该文件不在当前打开的文件夹中"));
        return;
    }
    sidebar_visible_ = true;
    side_panel_ = SidePanel::Explorer;
    tree_.reveal(path);
    if (file_tree_collapsed_) {
        file_tree_collapsed_ = false;
        settings_.file_tree_collapsed = false;
    }
    save_session();
    notify();
}

void AppShell::follow_renamed_file(const std::filesystem::path& new_path, const std::filesystem::path& old_path)
{
    // Every tab of the file follows it: one left behind would save its
    // text back under the old name.
    bool retargeted = false;
    for (std::size_t i = 0; i < tab_count(); ++i) {
        DocumentView* document = document_at(i);
        if (!document->file().path || !is_same_path(*document->file().path, old_path))
            continue;
        document->file().path = new_path;
        if (image::ImageView* viewer = document->image_view())
            viewer->set_path(new_path);
        document->notify();
        retargeted = true;
    }
    if (retargeted) {
        settings_.remember_recent_file(new_path);
        save_session();
    }
}

bool AppShell::refuses_saving(const DocumentView& document) const
{
    if (document.recovery_incomplete()) {
        notify_window(kit::NotificationKind::Warning, QStringLiteral("恢复未完成：为保护原件，保存已禁用；原件与差异均已保留"));
        return true;
    }
    if (document.opening_message()) {
        notify_window(kit::NotificationKind::Warning, QStringLiteral("文档正在打开，请稍候再保存"));
        return true;
    }
    return false;
}

void AppShell::save_active()
{
    DocumentView* document = active_document();
    if (!document)
        return;
    if (refuses_saving(*document))
        return;
    if (document->kind() == DocumentKind::Large && !document->large_editor()) {
        notify_window(kit::NotificationKind::Warning, QStringLiteral("只读大文件不支持保存，请使用「另存为副本」"));
        return;
    }
    const SaveOutcome outcome = document->save();
    switch (outcome.kind) {
    case SaveOutcome::Kind::Failed:
        notify_window(kit::NotificationKind::Error, outcome.message);
        return;
    case SaveOutcome::Kind::NeedsPath:
        save_active_as(false);
        return;
    case SaveOutcome::Kind::Saved:
        if (document->large_editor())
            notify_window(kit::NotificationKind::Information, QStringLiteral("正在后台保存…"));
        else
            notify_window(kit::NotificationKind::Success, QStringLiteral("已保存"));
        save_session();
        return;
    }
}

void AppShell::save_active_as(bool close_after)
{
    DocumentView* document = active_document();
    if (!document)
        return;
    if (refuses_saving(*document))
        return;
    prompt_save_as(window_, *this, *document, close_after);
}

void AppShell::after_save_as(const std::filesystem::path& path, const DocumentView& document, bool close_after)
{
    settings_.remember_recent_file(path);
    tree_.dir_cache().clear();
    if (close_after)
        close_document(&document);
    else
        save_session();
    notify();
}

} // namespace scrivlet
