#pragma once

#include "src/app/chrome_hosts.h"
#include "src/app/commands_host.h"
#include "src/app/editing_commands.h"
#include "src/app/export_image_commands.h"
#include "src/app/keymap/actions.h"
#include "src/app/settings_controller.h"
#include "src/app/sidebar/sidebar_host.h"
#include "src/app/sidebar/workspace_tree.h"
#include "src/app/tabs_controller.h"
#include "src/kit/entity.h"
#include "src/kit/event_source.h"
#include "src/kit/executor.h"
#include "src/settings/opening_marker.h"
#include "src/settings/profile_owner.h"
#include "src/settings/session.h"
#include "src/settings/session_home.h"
#include "src/settings/settings.h"

#include <tl/expected.hpp>

#include <QPointer>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace scrivlet::preview {
class PreviewRenderCache;
}

namespace scrivlet::kit {
enum class NotificationKind;
}

namespace scrivlet {

class DocumentView;
struct DocumentEvent;
struct DocumentSource;

// What start-up hands to the shell.
struct ShellLaunch {
    std::vector<std::filesystem::path> paths;
    std::optional<std::filesystem::path> engine_editor_file;
};

// The state of the one main window: the ordered tabs and the active one, the
// live settings, the side panel and the shared render cache. Every shell
// command is a method; views render from it and call it back. UI thread only.
class AppShell : public kit::Entity,
                 public sidebar::SidebarHost,
                 public TabsHost,
                 public SettingsShell,
                 public CommandsHost,
                 public TabStripHost,
                 public TitleBarHost,
                 public SidePanelHost {
    Q_OBJECT

public:
    // Loads the settings, applies the theme and key bindings, restores the
    // session and opens the launch paths. `window` receives the shell's
    // notifications and dialogs.
    AppShell(QWidget* window, ShellLaunch launch);
    ~AppShell() override;

    // Tabs, as the tab list holds them.
    std::size_t tab_count() const override { return tabs_controller_.tab_count(); }
    DocumentView* document_at(std::size_t index) const override { return tabs_controller_.document_at(index); }
    DocumentView* active_document() const override { return tabs_controller_.active_document(); }

    // Window state.
    const Settings& settings() const override { return settings_controller_.settings(); }
    bool sidebar_visible() const { return sidebar_visible_; }
    SidePanel side_panel() const override { return side_panel_; }
    bool open_files_collapsed() const override { return open_files_collapsed_; }
    bool file_tree_collapsed() const override { return file_tree_collapsed_; }
    // The open folder as the side bar shows it.
    sidebar::WorkspaceTree& tree() override { return tree_; }
    const sidebar::WorkspaceTree& tree() const { return tree_; }
    FileMenuState file_menu_state() const override;
    // "<title> — Scrivlet", or "Scrivlet" without an active document.
    std::string window_title() const;

    // A request the views carry out at their next render.
    struct FocusRequest {
        bool shell = false;
        QPointer<DocumentView> document;
    };
    std::optional<FocusRequest> take_focus_request() { return std::exchange(focus_request_, std::nullopt); }

    // Every command reaches the shell here, from keys, menus and buttons.
    void dispatch(const Action& action) override;

    // Opening.
    void open_path_checked(std::filesystem::path path) override;
    void open_document(std::filesystem::path path) override;
    void open_document_async(std::filesystem::path path, bool large_mode, bool save_session);
    // Opens a file as an engine-backed document in the large editor.
    void open_engine_editor(std::filesystem::path path, bool save_session);
    void open_paths(std::vector<std::filesystem::path> paths);
    // Paths handed over by a later instance of the program; those that
    // cannot be opened are named in a warning with the reason.
    void open_handed_over_paths(std::vector<std::filesystem::path> paths);
    void open_folder(std::filesystem::path path);
    // Items dropped on the window, in drop order: at most the first 20.
    void open_dropped_paths(std::vector<std::filesystem::path> paths);

    // Closes the tab holding `document`, if one still does.
    void close_document(const DocumentView* document) override;
    // The tab list and its commands.
    TabsController& tabs_controller() override { return tabs_controller_; }
    const TabsController& tabs_controller() const { return tabs_controller_; }

    // The session.
    void save_session() override;
    void write_session();
    // What one session write puts on the disk, taken on the UI thread.
    struct SessionWrite {
        std::optional<Session> session;
        std::filesystem::path session_file;
        std::filesystem::path backups_folder;
        bool prune_backups = false;
        std::vector<std::string> live_ids;
        // Folders of ended runs whose documents this session now lists.
        std::vector<std::filesystem::path> taken_back_runs;
        std::optional<Settings> settings;
    };
    SessionWrite collect_session_write();
    void write_session_in_background();
    // Writes the settings alone, now; a session write still on the pool
    // leaves them as they are.
    tl::expected<void, WriteError> write_settings() override;
    // Writes the backup copy of every document with unsaved text now, so
    // nothing typed in the last seconds is lost when the process ends.
    // Returns the documents whose copy could not be written.
    std::vector<QPointer<DocumentView>> write_pending_backups();
    // Asked before the window closes: true when every unsaved text is kept
    // in its backup copy, or the user let the rest go, or nobody `can_ask`
    // (the quit keeps that text elsewhere). Otherwise asks what to do with
    // the text that could not be kept, and the window stays.
    bool may_close_window(bool can_ask);
    // The user chose to close without the text that has no backup copy.
    void release_unkept_text() { unkept_text_released_ = true; }
    // True when the last quit could keep some unsaved text nowhere.
    bool lost_unsaved_text() const { return lost_unsaved_text_; }
    // Around building a document's view in the window: while `building`,
    // a crash leaves the document named for the next start.
    void document_view_building(const DocumentView& document, bool building);
    // Everything the process keeps when it ends: pending backups, the
    // session and the checkpoints of engine-backed documents.
    void prepare_to_quit();

    // Side panel.
    void toggle_sidebar() override;
    void activity_click(SidePanel panel);
    void toggle_open_files_section() override;
    void toggle_file_tree_section() override;
    void show_file_tree_section() override;
    void set_sidebar_width(float width);

    // The settings page, the shortcuts dialog and the theme.
    SettingsController& settings_controller() { return settings_controller_; }

    // The side bar's host.
    QWidget* window() const override;
    void follow_renamed_file(const std::filesystem::path& new_path, const std::filesystem::path& old_path) override;
    void request_render() override { notify(); }
    // The window's chrome checks it before running late work.
    QObject& lifetime() override { return *this; }
    void reveal_in_tree(const std::filesystem::path& path) override;

    // The commands of the active document, by family.
    EditingCommands& editing() { return editing_; }
    ExportImageCommands& export_images() { return export_images_; }

    // A notice in the window, while the window exists.
    void notify_window(kit::NotificationKind kind, const QString& text) const override;

private:
    // The tab list's host.
    void focus_document(DocumentView* document) override;
    void on_document_event(DocumentView& document, const DocumentEvent& event) override;
    void document_closed(const DocumentView& document) override;
    std::unique_ptr<DocumentView> make_untitled_document(std::uint64_t number) override;
    Settings& live_settings() override { return settings_controller_.live(); }
    void ask_save_before_close(DocumentView& document) override;
    void ask_close_tabs(std::vector<std::size_t> indices, std::uint64_t dirty_count) override;
    void ask_save_as(DocumentView& document, bool close_after) override;
    void ask_about_changed_file(DocumentView& document, bool close_after) override;

    void push_tab(std::unique_ptr<DocumentView> document, bool save_session);

    void restore_session(const Session& session);
    void restore_entry(const SessionDocument& entry, std::uint64_t untitled_number);
    void restore_text_entry(const SessionDocument& entry, std::uint64_t untitled_number);
    // Reopens the unsaved documents of runs that kept their own session
    // because they did not own the profile's.
    void take_back_ended_runs();
    // A run that meant to keep the profile's session but finds another
    // process owning the profile keeps its own apart from then on.
    void settle_session_home();
    // Moves this run's session and backup copies to a folder of its own.
    void keep_session_apart();
    // Puts unsaved text whose backup failed at quit in the first place that
    // takes it, and says where, or that it was lost.
    void rescue_unkept_text(const std::vector<QPointer<DocumentView>>& unkept);
    // A text an earlier quit rescued, taken back at start: into the backups
    // folder under its id when it could be written there (its rescued file
    // then goes), else held in `text` with its file left in place.
    struct TakenBack {
        std::string backup_id;
        std::filesystem::path folder;
        std::optional<std::string> text;
    };
    // Before the session is restored, so that its entries find their text.
    std::vector<TakenBack> take_back_rescued_texts();
    // After it: the texts no entry brought back open as tabs of their own,
    // and a notice says where they came from.
    void open_rescued_texts(const std::vector<TakenBack>& taken);
    // `backup_id` names a restored backup copy that the document keeps.
    std::unique_ptr<DocumentView> make_document(const struct LoadedText* loaded, std::optional<std::string> text,
        ViewMode mode, std::uint64_t untitled_number, std::optional<std::string> backup_id = std::nullopt);
    std::optional<std::string> opening_key(const struct LoadedText* loaded, const std::optional<std::string>& text,
        const std::optional<std::string>& backup_id) const;
    // What every new document starts from: the shell's settings and caches.
    DocumentSource document_source() const;
    // The document of a file that reads its file itself (a picture).
    std::unique_ptr<DocumentView> make_unread_document(const std::filesystem::path& path);

    QPointer<QWidget> window_;
    // First: every other part starts from the settings it holds.
    SettingsController settings_controller_{*this, Settings::load()};

    ProfileOwner profile_owner_;
    SessionHome session_home_;
    std::vector<std::filesystem::path> taken_back_runs_;
    // The user chose to close although some unsaved text had no backup.
    bool unkept_text_released_ = false;
    bool lost_unsaved_text_ = false;
    std::shared_ptr<preview::PreviewRenderCache> render_cache_;
    // False when session.json existed but could not be read: the copies it
    // listed are unknown, so none may be pruned in this run.
    bool backups_prunable_ = true;
    // A session write asked for before the window first painted.
    bool session_save_held_ = false;
    // Session writes reach the disk one at a time, and none is overtaken by
    // an earlier one that waited on the pool. A burst of changes keeps one
    // write queued, the newest, so the disk never falls behind by more.
    struct QueuedSessionWrite {
        std::uint64_t ticket = 0;
        SessionWrite write;
    };
    struct SessionWriteGate {
        // Held while a write is on the disk.
        std::mutex mutex;
        std::uint64_t carried_out = 0;
        std::uint64_t settings_carried_out = 0;
        // What the files hold, as far as this run knows: the quit writes
        // only what differs, so a run that changed nothing writes nothing.
        std::optional<Session> session_on_disk;
        std::optional<Settings> settings_on_disk;
        std::mutex queue_mutex;
        std::optional<QueuedSessionWrite> queued;
        // A job on the pool is taking queued writes.
        bool draining = false;
        // The next write to carry out; none ends the job's turn.
        std::optional<QueuedSessionWrite> take_queued();
    };
    std::shared_ptr<SessionWriteGate> session_gate_ = std::make_shared<SessionWriteGate>();
    std::uint64_t session_tickets_ = 0;

    bool sidebar_visible_ = true;
    SidePanel side_panel_ = SidePanel::Explorer;
    bool open_files_collapsed_ = false;
    bool file_tree_collapsed_ = false;
    TabsController tabs_controller_{*this};
    sidebar::WorkspaceTree tree_{*this};
    EditingCommands editing_{*this};
    ExportImageCommands export_images_{*this};

    std::optional<FocusRequest> focus_request_;
    // Documents whose views are being built, kept on disk while they are;
    // those a crashed run left there open held, without their views.
    OpeningMarker opening_marker_;
    std::map<const DocumentView*, std::string> opening_keys_;
    std::set<std::string> held_keys_;
};

} // namespace scrivlet
