#pragma once

#include "src/app/keymap/actions.h"
#include "src/settings/document_modes.h"

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QString;
class QWidget;

namespace scrivlet::kit {
enum class NotificationKind;
}

namespace scrivlet::sidebar {
class WorkspaceTree;
}

namespace scrivlet {

class DocumentView;
struct DocumentEvent;
struct Settings;

// The shell as the tab commands see it: the window, the session, the side
// bar and the questions asked before a tab closes. The shell implements it,
// so the tab list never reaches into the shell's own state.
class TabsHost {
public:
    virtual ~TabsHost() = default;

    // The window that owns the tab commands' dialogs and notices.
    virtual QWidget* window() const = 0;
    virtual void notify_window(kit::NotificationKind kind, const QString& text) const = 0;
    // The views draw the changed state at their next render.
    virtual void request_render() = 0;
    virtual void save_session() = 0;
    // Typing goes on in `document` after the next render.
    virtual void focus_document(DocumentView* document) = 0;
    // Each event of a document in a tab.
    virtual void on_document_event(DocumentView& document, const DocumentEvent& event) = 0;
    // The tab of `document` is gone; the document goes right after, or with
    // the save-as dialog still open for it.
    virtual void document_closed(const DocumentView& document) = 0;
    // A new untitled document numbered `number`, in the mode new documents take.
    virtual std::unique_ptr<DocumentView> make_untitled_document(std::uint64_t number) = 0;
    // The settings the view-mode and save-as commands remember into.
    virtual Settings& live_settings() = 0;
    virtual sidebar::WorkspaceTree& tree() = 0;
    virtual void open_document(std::filesystem::path path) = 0;
    // Shows the explorer with `path` selected, or says it is outside the folder.
    virtual void reveal_in_tree(const std::filesystem::path& path) = 0;
    // The questions before a dirty tab closes, before several close, and
    // where to save a document.
    virtual void ask_save_before_close(DocumentView& document) = 0;
    virtual void ask_close_tabs(std::vector<std::size_t> indices, std::uint64_t dirty_count) = 0;
    virtual void ask_save_as(DocumentView& document, bool close_after) = 0;
    // Another program changed the file of `document` since it was read or
    // written: overwrite it, load it again, or leave it.
    virtual void ask_about_changed_file(DocumentView& document, bool close_after) = 0;
};

// The ordered tabs and the active one, and their commands: choosing,
// cycling and closing tabs, the view mode, the document menu's commands and
// saving with its guard. UI thread only.
class TabsController {
public:
    explicit TabsController(TabsHost& host);
    ~TabsController();
    TabsController(const TabsController&) = delete;
    TabsController& operator=(const TabsController&) = delete;

    // The tab list.
    std::size_t tab_count() const { return tabs_.size(); }
    DocumentView* document_at(std::size_t index) const;
    // Stays with the document while other tabs open and close; names its
    // tab, close slot and explorer row. 0 past the end.
    std::uint64_t tab_id(std::size_t index) const;
    std::size_t active() const { return active_; }
    DocumentView* active_document() const { return document_at(active_); }
    std::optional<std::size_t> index_of(const DocumentView* document) const;
    // The open documents in tab order.
    std::vector<DocumentView*> documents() const;
    // The number the last untitled document took.
    std::uint64_t untitled_counter() const { return untitled_counter_; }
    // New documents number on from the open tabs, as after a restore.
    void number_untitled_from_tabs();
    // The tab the strip scrolls to at its next render.
    std::optional<std::size_t> take_tab_scroll_request() { return std::exchange(tab_scroll_request_, std::nullopt); }

    // Adds `document` as the active tab.
    void push_tab(std::unique_ptr<DocumentView> document, bool save_session);
    void close_tab_at(std::size_t index);
    // Closes the tab holding `document`, if one still does.
    void close_document(const DocumentView* document);
    // Makes the tab active and scrolls the strip to it; no focus, no save.
    void show_tab(std::size_t index);

    void close_active_tab();
    void close_tab_from_strip(std::size_t index);
    void new_document();
    void set_view_mode(ViewMode mode);
    void select_tab(std::size_t index);
    void activate_tab_quietly(std::size_t index);
    void cycle_tab(int step);
    void on_tab_close_action(const TabCloseAction& action);
    void on_tab_file_action(const TabFileAction& action);

    // Saving.
    void save_active();
    void save_active_as(bool close_after);
    // The tab of `document`, whose save runs in the background, closes when
    // that save has finished and succeeded.
    void close_when_saved(DocumentView& document);
    // Closes the tab waiting on a background save once it succeeded; a
    // failed one keeps the tab and says why.
    void settle_close_after_save(DocumentView& document);
    // The user chose to replace what another program wrote: saves over it,
    // closing the tab after when `close_after`.
    void overwrite_changed_file(DocumentView& document, bool close_after);
    // Puts the file as it is on disk in the place of `document`'s tab; its
    // unsaved changes go.
    void reload_from_disk(const DocumentView& document);
    // After the save-as dialog wrote `document` under `path`.
    void after_save_as(const std::filesystem::path& path, const DocumentView& document, bool close_after);

private:
    struct Tab;

    // The engine-backed states that forbid any save, with their warning.
    bool refuses_saving(const DocumentView& document) const;

    TabsHost& host_;
    std::vector<std::unique_ptr<Tab>> tabs_;
    std::size_t active_ = 0;
    std::uint64_t untitled_counter_ = 0;
    std::uint64_t next_tab_id_ = 1;
    std::optional<std::size_t> tab_scroll_request_;
    QPointer<DocumentView> close_after_save_;
    // Work the tab list posts to itself runs only while the list exists.
    QObject lifetime_;
};

} // namespace scrivlet
