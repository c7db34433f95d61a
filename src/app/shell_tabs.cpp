// The tab list: adding and closing tabs, and what follows a document's events.

#include "src/app/app_shell.h"
#include "src/app/shell_dialogs.h"
#include "src/app/shell_tab.h"
#include "src/document/document_commands.h"
#include "src/document/image/image_view.h"
#include "src/document/text_document.h"
#include "src/util/same_path.h"

namespace scrivlet {

DocumentView* TabsController::document_at(std::size_t index) const
{
    // Past the end the answer is null. The pointer is borrowed: the tab owns the document.
    return index < tabs_.size() ? tabs_[index]->view.get() : nullptr;
}

std::uint64_t TabsController::tab_id(std::size_t index) const
{
    return index < tabs_.size() ? tabs_[index]->id : 0;
}

std::optional<std::size_t> TabsController::index_of(const DocumentView* document) const
{
    // Compares addresses without dereferencing the argument, so null or a document that has no tab
    // yields no index.
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i]->view.get() == document)
            return i;
    }
    return std::nullopt;
}

std::vector<DocumentView*> TabsController::documents() const
{
    std::vector<DocumentView*> documents;
    documents.reserve(tabs_.size());
    for (const auto& tab : tabs_)
        documents.push_back(tab->view.get());
    return documents;
}

void TabsController::number_untitled_from_tabs()
{
    // With three tabs the counter becomes 3, whatever kind of document they hold; with none it
    // keeps its value.
    if (!tabs_.empty())
        untitled_counter_ = tabs_.size();
}

void TabsController::push_tab(std::unique_ptr<DocumentView> document, bool save_session)
{
    auto tab = std::make_unique<Tab>();
    // Taken before the move below empties `document`. The view itself stays at the same address,
    // so the callbacks can hold this pointer.
    DocumentView* view = document.get();
    tab->subscription =
        view->events().subscribe([this, view](const DocumentEvent& event) { host_.on_document_event(*view, event); });
    tab->view = std::move(document);
    // Unlike the index, the id is not reused when tabs to the left close.
    tab->id = next_tab_id_++;
    // A document's own re-render also changes what the window shows of it.
    tab->redraws = kit::Subscription([connection = QObject::connect(view, &kit::Entity::render_requested, view,
                                          [this] { host_.request_render(); })] { QObject::disconnect(connection); });
    tabs_.push_back(std::move(tab));
    // The new tab goes last and becomes the active one: with two tabs open it gets index 2.
    active_ = tabs_.size() - 1;
    tab_scroll_request_ = active_;
    if (save_session)
        host_.save_session();
    host_.focus_document(view);
    host_.request_render();
}

// Closes without asking; an index past the end is ignored. The order matters: the tab leaves the
// list first, then the host is told, then the document is handed over or destroyed, and only then
// is the session saved, without it.
void TabsController::close_tab_at(std::size_t index)
{
    if (index >= tabs_.size())
        return;
    // Moved out of the list so that the document survives the erase; the steps below still use it.
    std::unique_ptr<Tab> closed = std::move(tabs_[index]);
    if (auto* checkpoint = closed->view->commands<CheckpointCommands>())
        checkpoint->stop_checkpoint();
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
    const std::size_t remaining = tabs_.size();
    if (TextDocument* text = closed->view->text_document())
        text->discard_backup();

    if (remaining == 0) {
        active_ = 0;
    } else {
        // Keeps the same document active when a tab to its left goes: with active 3 of 0..3,
        // closing 1 gives 2. Closing the active tab 1 keeps index 1, now its right neighbour;
        // closing the active last tab 3 falls back to 2.
        if (active_ > index)
            --active_;
        else if (active_ >= remaining)
            active_ = remaining - 1;
        tab_scroll_request_ = active_;
        host_.focus_document(active_document());
    }
    // Has to come before the hand-over, which may take the document out of `closed` and leave
    // nothing to dereference.
    host_.document_closed(*closed->view);
    // A save-as dialog still open for the document writes it when answered.
    hand_over_to_pending_save_as(host_.window(), closed->view);
    // Members are destroyed in reverse order, so both subscriptions end before the view does. A
    // document handed to a dialog no longer reports to the host from here on.
    closed.reset();
    host_.save_session();
    host_.request_render();
}

void TabsController::close_document(const DocumentView* document)
{
    if (const auto index = index_of(document))
        close_tab_at(*index);
}

// The index must name an existing tab; it is not checked. Focus and redraw are left to the caller.
void TabsController::show_tab(std::size_t index)
{
    active_ = index;
    tab_scroll_request_ = index;
}

void AppShell::push_tab(std::unique_ptr<DocumentView> document, bool save_session)
{
    tabs_controller_.push_tab(std::move(document), save_session);
}

void AppShell::close_document(const DocumentView* document)
{
    tabs_controller_.close_document(document);
}

void AppShell::focus_document(DocumentView* document)
{
    // Only records the request; no widget receives focus during this call.
    focus_request_ = FocusRequest{false, document};
}

void AppShell::document_closed(const DocumentView& document)
{
    // The map is keyed by address, so a stale entry could otherwise be matched to a later document
    // allocated at the same place.
    opening_keys_.erase(&document);
}

void AppShell::ask_save_before_close(DocumentView& document)
{
    open_save_before_close_dialog(window_, *this, document);
}

void AppShell::ask_close_tabs(std::vector<std::size_t> indices, std::uint64_t dirty_count)
{
    open_close_tabs_dialog(window_, *this, std::move(indices), dirty_count);
}

void AppShell::ask_about_changed_file(DocumentView& document, bool close_after)
{
    open_changed_file_dialog(window_, *this, document, close_after);
}

void AppShell::ask_save_as(DocumentView& document, bool close_after)
{
    prompt_save_as(window_, *this, document, close_after);
}

void AppShell::on_document_event(DocumentView& document, const DocumentEvent& event)
{
    // The document is not touched after settle_close_after_save() in either case that calls it;
    // keep it that way if that call can end in a close.
    switch (event.kind) {
    case DocumentEvent::Kind::OpenPath: open_path_checked(event.path); return;
    case DocumentEvent::Kind::DirtyChanged:
        save_session();
        tabs_controller_.settle_close_after_save(document);
        return;
    case DocumentEvent::Kind::Changed:
        tabs_controller_.settle_close_after_save(document);
        notify();
        return;
    case DocumentEvent::Kind::FilesWritten: tree_.refresh_tree(); return;
    case DocumentEvent::Kind::ChangedOnDisk: ask_about_changed_file(document, false); return;
    }
}

void AppShell::follow_renamed_file(const std::filesystem::path& new_path, const std::filesystem::path& old_path)
{
    // Every tab of the file follows it: one left behind would save its
    // text back under the old name.
    bool retargeted = false;
    for (std::size_t i = 0; i < tab_count(); ++i) {
        DocumentView* document = document_at(i);
        // Documents without a path have no file to follow and are skipped.
        if (!document->file().path || !is_same_path(*document->file().path, old_path))
            continue;
        document->follow_rename(new_path);
        retargeted = true;
    }
    // Recent files and session are updated once, however many tabs matched, and not at all when
    // none did.
    if (retargeted) {
        live_settings().remember_recent_file(new_path);
        save_session();
    }
}

} // namespace scrivlet
