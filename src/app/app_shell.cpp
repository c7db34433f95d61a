/*
 * Holds the state of the main window and turns actions into calls on the parts that carry them
 * out. Construction copies the side bar settings into fields, hooks the key dispatcher up to
 * dispatch, then decides whether this run takes over the profile's session or keeps its own apart.
 * Tab, editing, export and settings commands are handed to their controllers, while the side bar
 * commands change fields here. Those commands change the state first, then save where something
 * lasting changed, then call notify so the views render the new state.
 */
#include "src/app/app_shell.h"

#include "src/app/keymap/default_shortcuts.h"
#include "src/app/settings/theme_builder.h"
#include "src/app/shell_dialogs.h"
#include "src/app/sidebar/folder_tree.h"
#include "src/document/document_commands.h"
#include "src/document/document_view.h"
#include "src/export/export_job.h"
#include "src/kit/key_dispatcher.h"
#include "src/kit/notification_stack.h"
#include "src/kit/theme_registry.h"
#include "src/preview/render_cache.h"
#include "src/util/profile_dirs.h"

#include <spdlog/spdlog.h>

namespace scrivlet {

// Start-up order matters: settings and theme come first, then the choice of session, and the
// launch paths last, after any restored tabs. A guest run restores nothing from the profile's
// session, and neither does an engine editor run.
AppShell::AppShell(QWidget* window, ShellLaunch launch)
    : window_(window),
      render_cache_(preview::PreviewRenderCache::create()),
      opening_marker_(config_dir() / "opening")
{
    sidebar_visible_ = settings().sidebar_visible;
    open_files_collapsed_ = settings().open_files_collapsed;
    file_tree_collapsed_ = settings().file_tree_collapsed;
    tree_.set_root(settings().last_folder);

    settings_controller_.apply_current_theme();
    apply_keymap(settings().keymap);
    // The dispatcher is reached through a global instance and can outlive the shell, so the
    // handler holds a QPointer, which turns null when the shell is destroyed. A key press after
    // that does nothing.
    kit::KeyDispatcher::instance().set_action_handler([shell = QPointer<AppShell>(this)](const std::string& name) {
        if (!shell)
            return;
        // A name that yields no action is ignored.
        if (auto action = build_action(name))
            shell->dispatch(*action);
    });

    session_gate_->settings_on_disk = settings();
    if (profile_owner_.is_guest()) {
        spdlog::warn("the profile's session belongs to another running instance; this run keeps its own apart");
        keep_session_apart();
    } else if (launch.engine_editor_file) {
        // This mode does not restore the profile's session; so that it is
        // neither rewritten nor pruned, a run that finds one keeps its own apart.
        const LoadedSession found = Session::load();
        // A session that could not be read counts like one with documents, since its contents are
        // unknown. With no session, or one listing no documents, there is nothing to protect and
        // this run uses the profile's own place.
        if (!found.backups_prunable || (found.session && !found.session->documents.empty()))
            keep_session_apart();
        else
            session_gate_->session_on_disk = found.session.value_or(Session{});
    } else {
        // Read before the marker is cleared, and before the session is restored, because restoring
        // builds the documents these keys hold back.
        held_keys_ = opening_marker_.left_behind();
        opening_marker_.forget_left_behind();
        LoadedSession loaded = Session::load();
        backups_prunable_ = loaded.backups_prunable;
        // A readable but absent session counts as an empty one, so a run that ends with nothing to
        // record sees no difference. After a failed read no empty session is put in its place, as
        // that would claim to know what the file holds.
        session_gate_->session_on_disk = loaded.backups_prunable ? loaded.session.value_or(Session{}) : loaded.session;
        const auto rescued = take_back_rescued_texts();
        if (loaded.session)
            restore_session(*loaded.session);
        take_back_ended_runs();
        open_rescued_texts(rescued);
    }
    // Without an engine editor file, the shell itself asks for the focus; the request waits until
    // a render takes it.
    if (launch.engine_editor_file)
        open_engine_editor(*launch.engine_editor_file, true);
    else
        focus_request_ = FocusRequest{true, nullptr};
    if (!launch.paths.empty())
        open_paths(std::move(launch.paths));
}

AppShell::~AppShell()
{
    // An orderly end leaves no document named for the next start. A crash never gets here, so its
    // names stay behind.
    opening_marker_.clear();
}

// Without an active document the folder flag is still filled in, and the others keep their
// defaults.
FileMenuState AppShell::file_menu_state() const
{
    FileMenuState state;
    state.folder_open = tree_.folder_root().has_value();
    const DocumentView* document = active_document();
    if (!document)
        return state;
    state.has_tab = true;
    const DocumentOffers offers = document->offers();
    state.text_editing = offers.text_editing;
    state.engine_editing = offers.engine_editing;
    state.large_view = offers.large_view;
    state.markdown = document->is_markdown();
    return state;
}

std::string AppShell::window_title() const
{
    if (const DocumentView* document = active_document())
        return document->file().title() + " — Scrivlet";
    return "Scrivlet";
}

QWidget* AppShell::window() const
{
    return window_;
}

// The window is held by a QPointer, so a notice that arrives after the window is gone is dropped.
void AppShell::notify_window(kit::NotificationKind kind, const QString& text) const
{
    if (window_)
        kit::notify_user(window_, kind, text);
}

// Each case returns, so an action type without a case falls out of the switch and does nothing.
void AppShell::dispatch(const Action& action)
{
    switch (action.type()) {
    case ActionType::NewFile: tabs_controller_.new_document(); return;
    case ActionType::OpenFile: prompt_open_file(window_, *this); return;
    case ActionType::OpenFolder: prompt_open_folder(window_, *this); return;
    case ActionType::SaveFile: tabs_controller_.save_active(); return;
    case ActionType::SaveFileAs: tabs_controller_.save_active_as(false); return;
    case ActionType::CloseTab: tabs_controller_.close_active_tab(); return;
    // An action of this type must carry its tab payload, as it is dereferenced unchecked; the
    // close action below relies on the same.
    case ActionType::TabFileAction: tabs_controller_.on_tab_file_action(*action.tab_file()); return;
    case ActionType::TabCloseAction: tabs_controller_.on_tab_close_action(*action.tab_close()); return;
    case ActionType::NextTab: tabs_controller_.cycle_tab(1); return;
    case ActionType::PreviousTab: tabs_controller_.cycle_tab(-1); return;
    case ActionType::ModeEdit: tabs_controller_.set_view_mode(ViewMode::Edit); return;
    case ActionType::ModeSplit: tabs_controller_.set_view_mode(ViewMode::Split); return;
    case ActionType::ModePreview: tabs_controller_.set_view_mode(ViewMode::Preview); return;
    case ActionType::ToggleSidebar: toggle_sidebar(); return;
    case ActionType::ToggleTheme: settings_controller_.toggle_theme(); return;
    case ActionType::SortLines: editing_.sort_or_dedup(true); return;
    case ActionType::DedupLines: editing_.sort_or_dedup(false); return;
    case ActionType::OpenAbout: open_about_dialog(window_); return;
    case ActionType::OpenSettings: settings_controller_.open_settings(); return;
    case ActionType::OpenShortcuts: settings_controller_.open_shortcuts(); return;
    case ActionType::ExportHtml: export_images_.export_document(exporting::ExportFormat::Html); return;
    case ActionType::ExportPdf: export_images_.export_document(exporting::ExportFormat::Pdf); return;
    case ActionType::InsertImage: export_images_.on_insert_image(); return;
    case ActionType::LargeSearch: editing_.on_large_search(); return;
    case ActionType::LargeGoto:
    case ActionType::LargeCopyViewport:
    case ActionType::LargeSaveCopy: editing_.run_large_command(action.type()); return;
    case ActionType::ReplaceAll: editing_.on_replace_all(); return;
    case ActionType::FormatDocument: editing_.on_format_document(); return;
    case ActionType::FoldAll: tree_.fold_all_folders(); return;
    case ActionType::SaveEngineCheckpoint:
        // Does nothing without an active document, or when that document offers no checkpoint
        // commands.
        if (auto* checkpoint = active_document() ? active_document()->commands<CheckpointCommands>() : nullptr)
            checkpoint->save_checkpoint();
        return;
    case ActionType::UnfoldAll: tree_.expand_all_folders(); return;
    case ActionType::TreeAddFile: tree_.tree_create_at_selection(sidebar::TreeCreateKind::File); return;
    case ActionType::TreeNewFolder: tree_.tree_create_at_selection(sidebar::TreeCreateKind::Folder); return;
    }
}

// Passes neither a loaded file nor a text, so the number is what sets this document apart.
std::unique_ptr<DocumentView> AppShell::make_untitled_document(std::uint64_t number)
{
    return make_document(nullptr, std::nullopt, settings().markdown_mode, number);
}

void AppShell::toggle_sidebar()
{
    sidebar_visible_ = !sidebar_visible_;
    save_session();
    notify();
}

// Clicking the panel on show hides the side bar; clicking another switches to it. With Explorer
// showing, a click on Explorer hides the bar, and the next click on any panel brings the bar back
// with that panel. Switching panels while the bar stays visible saves nothing.
void AppShell::activity_click(SidePanel panel)
{
    if (sidebar_visible_ && side_panel_ == panel) {
        sidebar_visible_ = false;
        save_session();
    } else if (!sidebar_visible_) {
        sidebar_visible_ = true;
        side_panel_ = panel;
        save_session();
    } else {
        side_panel_ = panel;
    }
    notify();
}

void AppShell::toggle_open_files_section()
{
    open_files_collapsed_ = !open_files_collapsed_;
    // The flag lives in the field and in the live settings, and both must change before the save.
    live_settings().open_files_collapsed = open_files_collapsed_;
    save_session();
    notify();
}

void AppShell::toggle_file_tree_section()
{
    file_tree_collapsed_ = !file_tree_collapsed_;
    live_settings().file_tree_collapsed = file_tree_collapsed_;
    save_session();
    notify();
}

// Unlike the toggle, this leaves the notify to the caller, and an already open section costs no
// save.
void AppShell::show_file_tree_section()
{
    if (!file_tree_collapsed_)
        return;
    file_tree_collapsed_ = false;
    live_settings().file_tree_collapsed = false;
    save_session();
}

// Changes the live settings alone, with no save and no notify.
void AppShell::set_sidebar_width(float width)
{
    live_settings().sidebar_width = width;
}

void AppShell::reveal_in_tree(const std::filesystem::path& path)
{
    const auto& root = tree_.folder_root();
    // With no folder open, or a file outside it, the side bar stays as it was and a warning is
    // shown.
    if (!root || !sidebar::path_is_within(path, *root)) {
        notify_window(kit::NotificationKind::Warning, QStringLiteral("该文件不在当前打开的文件夹中"));
        return;
    }
    sidebar_visible_ = true;
    side_panel_ = SidePanel::Explorer;
    tree_.reveal(path);
    // Opened in place rather than through show_file_tree_section, so the whole change costs one
    // save and one notify.
    if (file_tree_collapsed_) {
        file_tree_collapsed_ = false;
        live_settings().file_tree_collapsed = false;
    }
    save_session();
    notify();
}

} // namespace scrivlet
