// The tab commands: choosing, cycling and closing tabs, the view mode, the
// document menu's commands, and saving with its guard.

#include "src/app/tabs_controller.h"

#include "src/app/shell_tab.h"
#include "src/app/sidebar/tree_dialogs.h"
#include "src/app/sidebar/workspace_tree.h"
#include "src/document/document_view.h"
#include "src/document/save_refusals.h"
#include "src/kit/executor.h"
#include "src/kit/notification_stack.h"
#include "src/settings/settings.h"

#include <algorithm>

namespace scrivlet {

TabsController::TabsController(TabsHost& host) : host_(host)
{
}

// Defined here rather than in the header, where Tab is only declared: destroying tabs_ needs the
// complete type from shell_tab.h.
TabsController::~TabsController() = default;

// Closes a clean tab at once. For a dirty one it only raises the question and returns with the tab
// still open, so a caller can't count on the tab being gone afterwards.
void TabsController::close_active_tab()
{
    DocumentView* document = active_document();
    if (!document)
        return;
    if (document->is_dirty()) {
        // The question is about the tab shown, which may have just become active.
        host_.request_render();
        host_.ask_save_before_close(*document);
        return;
    }
    close_tab_at(active_);
}

// Makes the tab active first, because the dirty check and the question both work on the active
// document. If the user is asked, this tab stays the one shown.
void TabsController::close_tab_from_strip(std::size_t index)
{
    active_ = index;
    close_active_tab();
}

// Counts up before use, so a counter at 0 gives the first document number 1, and
// untitled_counter() reports the number just handed out.
void TabsController::new_document()
{
    ++untitled_counter_;
    push_tab(host_.make_untitled_document(untitled_counter_), true);
}

void TabsController::set_view_mode(ViewMode mode)
{
    DocumentView* document = active_document();
    if (!document)
        return;
    // The chosen mode is also remembered for the document's kind. A document without a group
    // changes only its own view, and any group other than html or csv is stored as the markdown
    // mode.
    if (const auto group = document->view_mode_group()) {
        Settings& settings = host_.live_settings();
        if (*group == "html")
            settings.html_mode = mode;
        else if (*group == "csv")
            settings.csv_mode = mode;
        else
            settings.markdown_mode = mode;
    }
    document->request_view_mode(mode);
    host_.save_session();
}

void TabsController::select_tab(std::size_t index)
{
    activate_tab_quietly(index);
    host_.save_session();
}

// Switches tabs without saving the session; select_tab adds that. show_tab has to come first,
// since active_document() must already be the new tab when the focus is handed over.
void TabsController::activate_tab_quietly(std::size_t index)
{
    show_tab(index);
    // Typing goes on in the document just chosen.
    host_.focus_document(active_document());
    host_.request_render();
}

// Only the sign of step counts: above zero goes forward, anything else back, one tab at a time
// with wrap-around. With fewer than two tabs nothing happens, not even a session save.
void TabsController::cycle_tab(int step)
{
    const std::size_t count = tabs_.size();
    if (count < 2)
        return;
    // With 3 tabs, forward from 2 gives (2 + 1) % 3 = 0 and back from 0 gives 2. Index 0 is
    // handled apart because subtracting 1 from an unsigned 0 would wrap to a huge number.
    select_tab(step > 0 ? (active_ + 1) % count : (active_ == 0 ? count - 1 : active_ - 1));
}

// Holds one document at a time: a second call replaces the first, whose tab then stays open after
// its save. The guarded pointer turns null if the document is destroyed while it waits.
void TabsController::close_when_saved(DocumentView& document)
{
    close_after_save_ = &document;
}

void TabsController::settle_close_after_save(DocumentView& document)
{
    if (close_after_save_ != &document)
        return;
    // No result yet means the save is still running; the wait stays in place for a later call.
    const auto end = document.background_save_end();
    if (!end)
        return;
    // Cleared before acting on the result, so one finished save is settled once, whichever way it
    // ended.
    close_after_save_.clear();
    if (end->saved) {
        // Not inside the document's own event: it is still on the stack.
        kit::post_to_ui(&lifetime_, [this, view = QPointer<DocumentView>(&document)] {
            // Both conditions are checked again when the posted work runs: by then the document
            // may be gone, or new typing may have made it dirty, and closing would lose that text.
            if (view && !view->is_dirty())
                close_document(view);
        });
        return;
    }
    // The tab and its checkpoint stay; the user learns why.
    if (end->message)
        host_.notify_window(kit::NotificationKind::Error, *end->message);
}

// Gathers the tabs the scope covers, then closes them directly if all are clean. With unsaved
// changes among them, a single tab gets the ordinary save question, while a wider scope hands the
// whole list to the host and closes nothing here.
void TabsController::on_tab_close_action(const TabCloseAction& action)
{
    const std::size_t count = tabs_.size();
    // The index must name an existing tab even for the Saved and All scopes, which don't otherwise
    // use it.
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
    // The Saved scope collects clean tabs only, so its count is 0 and it closes without a
    // question.
    const auto dirty = static_cast<std::uint64_t>(
        std::count_if(indices.begin(), indices.end(), [this](std::size_t i) { return tabs_[i]->view->is_dirty(); }));
    if (dirty > 0 && action.scope == CloseScope::This) {
        active_ = index;
        close_active_tab();
        return;
    }
    if (dirty > 0) {
        host_.ask_close_tabs(std::move(indices), dirty);
        return;
    }
    // Closes from the highest index down, since closing a tab shifts the ones after it. For
    // indices 1 and 3, closing 1 first would move tab 3 to 2, and the second close would hit the
    // wrong tab.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        close_tab_at(*it);
}

void TabsController::on_tab_file_action(const TabFileAction& action)
{
    switch (action.op) {
    case TabFileOp::OpenInTab: host_.open_document(action.path); return;
    case TabFileOp::RevealInTree: host_.reveal_in_tree(action.path); return;
    case TabFileOp::Rename: sidebar::open_tree_rename_dialog(host_.window(), host_.tree(), action.path); return;
    case TabFileOp::Delete: sidebar::open_tree_delete_dialog(host_.window(), host_.tree(), action.path); return;
    }
}

// Tells the user the reason itself, so callers simply return on true. The first matching state
// wins and gives one warning, even if several hold.
bool TabsController::refuses_saving(const DocumentView& document) const
{
    // Before any dialog: one that took the focus would make the input
    // method commit its raw composition into the text.
    if (document.composing()) {
        host_.notify_window(kit::NotificationKind::Warning, QString::fromUtf8(composing_save_refusal));
        return true;
    }
    if (document.recovery_incomplete()) {
        host_.notify_window(
            kit::NotificationKind::Warning, QStringLiteral("恢复未完成：为保护原件，保存已禁用；原件与差异均已保留"));
        return true;
    }
    if (document.opening_message()) {
        host_.notify_window(kit::NotificationKind::Warning, QStringLiteral("文档正在打开，请稍候再保存"));
        return true;
    }
    return false;
}

void TabsController::save_active()
{
    DocumentView* document = active_document();
    if (!document)
        return;
    if (refuses_saving(*document))
        return;
    const SaveOutcome outcome = document->save();
    switch (outcome.kind) {
    case SaveOutcome::Kind::Failed: host_.notify_window(kit::NotificationKind::Error, outcome.message); return;
    case SaveOutcome::Kind::Refused: host_.notify_window(kit::NotificationKind::Warning, outcome.message); return;
    // An untitled document ends up in the save-as path, which runs the guard again before its
    // dialog opens.
    case SaveOutcome::Kind::NeedsPath: save_active_as(false); return;
    // Nothing is decided here: the host asks, and the answer may lead to overwrite_changed_file or
    // reload_from_disk. The false says the tab is to stay open after the save.
    case SaveOutcome::Kind::Changed: host_.ask_about_changed_file(*document, false); return;
    case SaveOutcome::Kind::Started:
        host_.notify_window(kit::NotificationKind::Information, QStringLiteral("正在后台保存…"));
        host_.save_session();
        return;
    case SaveOutcome::Kind::Saved:
        host_.notify_window(kit::NotificationKind::Success, QStringLiteral("已保存"));
        host_.save_session();
        return;
    }
}

void TabsController::save_active_as(bool close_after)
{
    DocumentView* document = active_document();
    if (!document)
        return;
    if (refuses_saving(*document))
        return;
    host_.ask_save_as(*document, close_after);
}

void TabsController::overwrite_changed_file(DocumentView& document, bool close_after)
{
    const SaveOutcome outcome = document.save_over_changes();
    switch (outcome.kind) {
    case SaveOutcome::Kind::Saved:
        host_.notify_window(kit::NotificationKind::Success, QStringLiteral("已保存"));
        if (close_after)
            close_document(&document);
        else
            host_.save_session();
        return;
    case SaveOutcome::Kind::Started:
        host_.notify_window(kit::NotificationKind::Information, QStringLiteral("正在后台保存…"));
        // The save hasn't finished, so the close is deferred to settle_close_after_save, which
        // keeps the tab if the save fails.
        if (close_after)
            close_when_saved(document);
        return;
    case SaveOutcome::Kind::Failed:
    case SaveOutcome::Kind::Changed: host_.notify_window(kit::NotificationKind::Error, outcome.message); return;
    case SaveOutcome::Kind::Refused: host_.notify_window(kit::NotificationKind::Warning, outcome.message); return;
    case SaveOutcome::Kind::NeedsPath: return;
    }
}

void TabsController::reload_from_disk(const DocumentView& document)
{
    const auto index = index_of(&document);
    if (!index || !document.file().path)
        return;
    // Copied before the close, because the document, and the path inside it, may be destroyed with
    // its tab.
    const std::filesystem::path path = *document.file().path;
    close_tab_at(*index);
    const std::size_t before = tabs_.size();
    host_.open_document(path);
    // Moving the tab is right only if opening added exactly one. Otherwise the last tab could be
    // an unrelated document and must stay where it is.
    if (tabs_.size() != before + 1)
        return;
    // The file comes back where its tab was.
    std::rotate(tabs_.begin() + static_cast<std::ptrdiff_t>(*index), tabs_.end() - 1, tabs_.end());
    // The rotation moves tabs without touching active_. Reloading B in A, B, C leaves A, C, then
    // A, C, B after opening; rotating from index 1 restores A, B, C, and active_ must go back to
    // 1.
    active_ = *index;
    tab_scroll_request_ = active_;
    host_.focus_document(active_document());
    host_.save_session();
    host_.request_render();
}

void TabsController::after_save_as(const std::filesystem::path& path, const DocumentView& document, bool close_after)
{
    host_.live_settings().remember_recent_file(path);
    // The save may have created a file, so folder listings cached before it can be out of date.
    host_.tree().dir_cache().clear();
    if (close_after)
        close_document(&document);
    else
        host_.save_session();
    host_.request_render();
}

} // namespace scrivlet
