// The tab commands: choosing, cycling and closing tabs, the view mode, the
// document menu's commands, and saving with its guard.

#include "src/app/tabs_controller.h"

#include "src/app/app_shell.h"
#include "src/app/shell_dialogs.h"
#include "src/app/shell_tab.h"
#include "src/app/sidebar/tree_dialogs.h"
#include "src/document/document_view.h"
#include "src/kit/executor.h"
#include "src/kit/notification_stack.h"

#include <algorithm>

namespace scrivlet {

void TabsController::close_active_tab()
{
    DocumentView* document = shell_.active_document();
    if (!document)
        return;
    if (document->is_dirty()) {
        // The question is about the tab shown, which may have just become active.
        shell_.notify();
        open_save_before_close_dialog(shell_.window_, shell_, *document);
        return;
    }
    shell_.close_tab_at(shell_.active_);
}

void TabsController::close_tab_from_strip(std::size_t index)
{
    shell_.active_ = index;
    close_active_tab();
}

void TabsController::new_document()
{
    ++shell_.untitled_counter_;
    shell_.push_tab(
        shell_.make_document(nullptr, std::nullopt, shell_.settings_.markdown_mode, shell_.untitled_counter_), true);
}

void TabsController::set_view_mode(ViewMode mode)
{
    DocumentView* document = shell_.active_document();
    if (!document)
        return;
    if (const auto group = document->view_mode_group()) {
        if (*group == "html")
            shell_.settings_.html_mode = mode;
        else if (*group == "csv")
            shell_.settings_.csv_mode = mode;
        else
            shell_.settings_.markdown_mode = mode;
    }
    document->request_view_mode(mode);
    shell_.save_session();
}

void TabsController::select_tab(std::size_t index)
{
    activate_tab_quietly(index);
    shell_.save_session();
}

void TabsController::activate_tab_quietly(std::size_t index)
{
    shell_.active_ = index;
    shell_.tab_scroll_request_ = index;
    // Typing goes on in the document just chosen.
    shell_.focus_request_ = AppShell::FocusRequest{false, shell_.active_document()};
    shell_.notify();
}

void TabsController::cycle_tab(int step)
{
    const std::size_t count = shell_.tabs_.size();
    if (count < 2)
        return;
    select_tab(step > 0 ? (shell_.active_ + 1) % count : (shell_.active_ == 0 ? count - 1 : shell_.active_ - 1));
}

void TabsController::close_when_saved(DocumentView& document)
{
    shell_.close_after_save_ = &document;
}

void TabsController::settle_close_after_save(DocumentView& document)
{
    if (shell_.close_after_save_ != &document)
        return;
    const auto end = document.background_save_end();
    if (!end)
        return;
    shell_.close_after_save_.clear();
    if (end->saved) {
        // Not inside the document's own event: it is still on the stack.
        kit::post_to_ui(&shell_, [this, view = QPointer<DocumentView>(&document)] {
            if (view && !view->is_dirty())
                shell_.close_document(view);
        });
        return;
    }
    // The tab and its checkpoint stay; the user learns why.
    if (end->message)
        shell_.notify_window(kit::NotificationKind::Error, *end->message);
}

void TabsController::on_tab_close_action(const TabCloseAction& action)
{
    const std::size_t count = shell_.tabs_.size();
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
            case CloseScope::Saved: return !shell_.tabs_[i]->view->is_dirty();
            case CloseScope::All: return true;
            }
            return false;
        }();
        if (designated)
            indices.push_back(i);
    }
    if (indices.empty())
        return;
    const auto dirty = static_cast<std::uint64_t>(std::count_if(
        indices.begin(), indices.end(), [this](std::size_t i) { return shell_.tabs_[i]->view->is_dirty(); }));
    if (dirty > 0 && action.scope == CloseScope::This) {
        shell_.active_ = index;
        close_active_tab();
        return;
    }
    if (dirty > 0) {
        open_close_tabs_dialog(shell_.window_, shell_, std::move(indices), dirty);
        return;
    }
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        shell_.close_tab_at(*it);
}

void TabsController::on_tab_file_action(const TabFileAction& action)
{
    switch (action.op) {
    case TabFileOp::OpenInTab: shell_.open_document(action.path); return;
    case TabFileOp::RevealInTree: reveal_in_tree(action.path); return;
    case TabFileOp::Rename: sidebar::open_tree_rename_dialog(shell_.window_, shell_.tree_, action.path); return;
    case TabFileOp::Delete: sidebar::open_tree_delete_dialog(shell_.window_, shell_.tree_, action.path); return;
    }
}

void TabsController::reveal_in_tree(const std::filesystem::path& path)
{
    const auto& root = shell_.tree_.folder_root();
    if (!root || !sidebar::path_is_within(path, *root)) {
        shell_.notify_window(kit::NotificationKind::Warning, QStringLiteral("该文件不在当前打开的文件夹中"));
        return;
    }
    shell_.sidebar_visible_ = true;
    shell_.side_panel_ = SidePanel::Explorer;
    shell_.tree_.reveal(path);
    if (shell_.file_tree_collapsed_) {
        shell_.file_tree_collapsed_ = false;
        shell_.settings_.file_tree_collapsed = false;
    }
    shell_.save_session();
    shell_.notify();
}

bool TabsController::refuses_saving(const DocumentView& document) const
{
    if (document.recovery_incomplete()) {
        shell_.notify_window(
            kit::NotificationKind::Warning, QStringLiteral("恢复未完成：为保护原件，保存已禁用；原件与差异均已保留"));
        return true;
    }
    if (document.opening_message()) {
        shell_.notify_window(kit::NotificationKind::Warning, QStringLiteral("文档正在打开，请稍候再保存"));
        return true;
    }
    return false;
}

void TabsController::save_active()
{
    DocumentView* document = shell_.active_document();
    if (!document)
        return;
    if (refuses_saving(*document))
        return;
    const SaveOutcome outcome = document->save();
    switch (outcome.kind) {
    case SaveOutcome::Kind::Failed: shell_.notify_window(kit::NotificationKind::Error, outcome.message); return;
    case SaveOutcome::Kind::Refused: shell_.notify_window(kit::NotificationKind::Warning, outcome.message); return;
    case SaveOutcome::Kind::NeedsPath: save_active_as(false); return;
    case SaveOutcome::Kind::Started:
        shell_.notify_window(kit::NotificationKind::Information, QStringLiteral("正在后台保存…"));
        shell_.save_session();
        return;
    case SaveOutcome::Kind::Saved:
        shell_.notify_window(kit::NotificationKind::Success, QStringLiteral("已保存"));
        shell_.save_session();
        return;
    }
}

void TabsController::save_active_as(bool close_after)
{
    DocumentView* document = shell_.active_document();
    if (!document)
        return;
    if (refuses_saving(*document))
        return;
    prompt_save_as(shell_.window_, shell_, *document, close_after);
}

void TabsController::after_save_as(const std::filesystem::path& path, const DocumentView& document, bool close_after)
{
    shell_.settings_.remember_recent_file(path);
    shell_.tree_.dir_cache().clear();
    if (close_after)
        shell_.close_document(&document);
    else
        shell_.save_session();
    shell_.notify();
}

} // namespace scrivlet
