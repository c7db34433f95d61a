// The tab list: adding and closing tabs, and what follows a document's events.

#include "src/app/app_shell.h"
#include "src/app/shell_dialogs.h"
#include "src/app/shell_tab.h"
#include "src/document/image/image_view.h"
#include "src/document/text_document.h"
#include "src/util/same_path.h"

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
    if (TextDocument* text = closed->view->text_document())
        text->discard_backup();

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

void AppShell::on_document_event(DocumentView& document, const DocumentEvent& event)
{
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
    }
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
        document->follow_rename(new_path);
        retargeted = true;
    }
    if (retargeted) {
        settings_.remember_recent_file(new_path);
        save_session();
    }
}

} // namespace scrivlet
