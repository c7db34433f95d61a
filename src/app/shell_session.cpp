// What the shell keeps between runs: session.json, the settings written with
// it, the open folder, and the restore at start.

#include "src/app/app_shell.h"
#include "src/app/shell_dialogs.h"
#include "src/document/document_commands.h"
#include "src/document/error_texts/error_texts.h"
#include "src/document/factory/document_kinds.h"
#include "src/document/text_document.h"
#include "src/document/write_failures.h"
#include "src/io/file/read_text_file.h"
#include "src/kit/first_paint.h"
#include "src/kit/notification_stack.h"
#include "src/platform/durable_file.h"
#include "src/platform/private_folder.h"
#include "src/settings/profile_file.h"
#include "src/util/profile_dirs.h"
#include "src/util/utf8.h"

#include <QStringList>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

namespace scrivlet {
namespace {

// Compared with a strict greater-than in restore_text_entry: a file of exactly 10,485,760 bytes is
// still read on the spot, one byte more sends it to the background read.
constexpr std::uint64_t immediate_read_limit = 10ULL * 1024 * 1024;

// A backup copy's text; none when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_backup(const std::optional<std::string>& backup_id)
{
    // An absent id means there is no copy to look for. A copy that exists but is empty is a
    // different result: it comes back as an engaged, empty string and still counts as a backup for
    // restore_text_entry.
    if (!backup_id)
        return std::nullopt;
    std::ifstream in(backup_path(*backup_id), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad() || !utf8::is_valid(text))
        return std::nullopt;
    return text;
}

} // namespace

// Returns before anything has reached the disk. While work is held for the first paint, repeated
// calls fold into one write, which takes the state as it is after the paint, not as it was at the
// first call.
void AppShell::save_session()
{
    // Writing waits on the disk, so it goes to the pool; at start-up it also
    // follows the first paint.
    if (kit::work_held_for_paint()) {
        if (!session_save_held_) {
            session_save_held_ = true;
            kit::after_first_paint(this, [this] {
                // The flag is tested again here because collect_session_write clears it: if
                // another write took the state in the meantime, this callback has nothing left to
                // do.
                if (std::exchange(session_save_held_, false))
                    write_session_in_background();
            });
        }
        return;
    }
    write_session_in_background();
}

// Copies the state of tabs and settings into a value, so that the pool can write it later without
// touching live documents. The fields left unset tell carry_out what to leave alone.
AppShell::SessionWrite AppShell::collect_session_write()
{
    session_save_held_ = false;
    SessionWrite write;
    live_settings().sidebar_visible = sidebar_visible_;
    write.settings = settings();
    // A guest still pointed at the profile gets a write with settings only. With no session in it,
    // carry_out neither prunes backups, replaces the session file nor removes folders of ended
    // runs.
    if (session_home_.is_profile() && profile_owner_.is_guest())
        return write;
    Session session;
    for (const DocumentView* open : tabs_controller_.documents()) {
        const DocumentView& document = *open;
        SessionDocument entry;
        entry.path = document.file().path;
        entry.backup_id = document.file().backup_id;
        entry.mode = document.mode();
        entry.dirty = document.is_dirty();
        entry.kind = document.kind();
        entry.engine_editor = document.engine_backed();
        session.documents.push_back(std::move(entry));
        // Clean documents are listed too, since this is the list of ids in use that prune_backups
        // is given.
        write.live_ids.push_back(document.file().backup_id);
    }
    // An index into the documents gathered above, so entries must stay in tab order.
    session.active = tabs_controller_.active();
    write.session = std::move(session);
    write.session_file = session_home_.session_file();
    write.backups_folder = session_home_.backups_folder();
    write.prune_backups = backups_prunable_;
    write.taken_back_runs = taken_back_runs_;
    return write;
}

// Call this before the state that will be written is collected: it can replace session_home_, from
// which the session file and the backups folder are taken. Once the session is kept apart, the
// first test fails and further calls do nothing.
void AppShell::settle_session_home()
{
    // Claiming creates the configuration folder: only when writing into it.
    if (session_home_.is_profile() && !profile_owner_.owns()) {
        spdlog::warn("another instance owns the profile; this run keeps its session apart");
        keep_session_apart();
    }
}

void AppShell::keep_session_apart()
{
    // The home changes first because the steps below read the new backups folder from it.
    session_home_ = SessionHome::of_own_run();
    {
        const std::lock_guard lock(session_gate_->mutex);
        // What was known of the profile's file says nothing about the new place. An empty session
        // stands for it, so a run with open tabs differs from it and is written by write_session.
        session_gate_->session_on_disk = Session{};
    }
    for (DocumentView* document : tabs_controller_.documents()) {
        if (TextDocument* text = document->text_document())
            text->set_backups_folder(session_home_.backups_folder());
    }
    // Copies made so far went to the former folder. Unsaved texts are written once more so that
    // the session saved in the new home finds its copies beside it.
    write_pending_backups();
}

namespace {

// An unset member means that part was not attempted, which is different from an attempt that
// failed. Only attempts are reported.
struct SessionWriteOutcome {
    std::optional<tl::expected<void, WriteError>> session;
    std::optional<tl::expected<void, WriteError>> settings;
};

// What the files now hold, as far as this run knows.
struct OnDisk {
    // These refer to the gate's own fields, so whoever builds one must hold the gate's mutex until
    // carry_out returns.
    std::optional<Session>& session;
    std::optional<Settings>& settings;
};

// Session and settings succeed or fail independently: a session that cannot be saved does not hold
// back the settings.
SessionWriteOutcome carry_out(const AppShell::SessionWrite& write, bool with_settings, OnDisk on_disk)
{
    SessionWriteOutcome outcome;
    if (write.session) {
        if (write.prune_backups)
            prune_backups(write.backups_folder, write.live_ids);
        outcome.session = write.session->save(write.session_file);
        // Tests the result inside the optional, not whether there is one. After a failure the
        // on-disk record keeps its old value, so the comparison in write_session still sees a
        // difference and tries again.
        if (*outcome.session) {
            on_disk.session = write.session;
            // Their documents are this session's now, their copies moved.
            for (const auto& run : write.taken_back_runs) {
                std::error_code ignored;
                // The list of runs is not emptied after a success, so later writes come by here
                // again. Removing a folder that is already gone is no error, and one that could
                // not be removed gets another try.
                std::filesystem::remove_all(run, ignored);
            }
        }
    }
    if (with_settings && write.settings) {
        outcome.settings = write.settings->save();
        if (*outcome.settings)
            on_disk.settings = write.settings;
    }
    return outcome;
}

void report(const SessionWriteOutcome& outcome)
{
    if (outcome.session)
        report_write(WriteKind::Session, *outcome.session);
    if (outcome.settings)
        report_write(WriteKind::Settings, *outcome.settings);
}

} // namespace

// Writes on the calling thread and returns when the files have been dealt with, unlike
// save_session.
void AppShell::write_session()
{
    // At quit only what changed is written: a first start that changed
    // nothing leaves no profile behind.
    const auto unchanged = [this](SessionWrite& write) {
        // Held only for the comparison. The same mutex is locked again for the write below, and by
        // keep_session_apart when settling moves the session, so it must be free by then.
        const std::lock_guard lock(session_gate_->mutex);
        if (write.session == session_gate_->session_on_disk)
            write.session.reset();
        if (write.settings == session_gate_->settings_on_disk)
            write.settings.reset();
    };
    SessionWrite write = collect_session_write();
    unchanged(write);
    if (write.session && session_home_.is_profile()) {
        settle_session_home();
        // Settling may have changed the home and the record of what is on disk, so both the paths
        // in the first copy and its comparison are out of date.
        write = collect_session_write();
        unchanged(write);
    }
    // Waits for a write under way on the pool; one still queued there is
    // older than this and skips.
    const std::lock_guard lock(session_gate_->mutex);
    // Taking the newest ticket outdates what is queued. If a queued write holds ticket 7, this one
    // takes 8, and the pool later finds 7 below 8 and drops it.
    session_gate_->carried_out = ++session_tickets_;
    session_gate_->settings_carried_out = session_tickets_;
    report(carry_out(write, true, {session_gate_->session_on_disk, session_gate_->settings_on_disk}));
}

tl::expected<void, WriteError> AppShell::write_settings()
{
    const std::lock_guard lock(session_gate_->mutex);
    // Only the settings mark moves. With a session write queued as ticket 4, this takes 5: the
    // queued write still saves its session, as carried_out is untouched, but 4 is below 5, so its
    // older settings are left out.
    session_gate_->settings_carried_out = ++session_tickets_;
    auto saved = settings().save();
    if (saved)
        session_gate_->settings_on_disk = settings();
    return saved;
}

std::optional<AppShell::QueuedSessionWrite> AppShell::SessionWriteGate::take_queued()
{
    // Finding the queue empty and clearing draining must happen under one lock. Otherwise a write
    // queued between the two would see draining still set, start no task, and stay in the queue.
    const std::lock_guard lock(queue_mutex);
    if (!queued) {
        draining = false;
        return std::nullopt;
    }
    return std::exchange(queued, std::nullopt);
}

void AppShell::write_session_in_background()
{
    settle_session_home();
    QueuedSessionWrite write{++session_tickets_, collect_session_write()};
    {
        const std::lock_guard lock(session_gate_->queue_mutex);
        // Replaces a write still queued: this one holds everything it held.
        session_gate_->queued = std::move(write);
        // A task already draining will pick up the new write in its loop, so at most one is
        // started at a time and writes go out in order.
        if (std::exchange(session_gate_->draining, true))
            return;
    }
    kit::spawn_in_background(
        this,
        [gate = session_gate_](const std::stop_token&) {
            // One task may carry out several writes, so their outcomes are gathered and reported
            // in order once the queue is empty.
            std::vector<SessionWriteOutcome> outcomes;
            while (auto next = gate->take_queued()) {
                // take_queued has released the queue's mutex by now. The disk is written under
                // this other mutex, so a new write can be queued meanwhile without waiting for it.
                const std::lock_guard lock(gate->mutex);
                // The quit's own write came later and already went out.
                if (next->ticket < gate->carried_out)
                    continue;
                gate->carried_out = next->ticket;
                // Settings written alone since this was taken are newer.
                const bool with_settings = next->ticket >= gate->settings_carried_out;
                if (with_settings)
                    gate->settings_carried_out = next->ticket;
                outcomes.push_back(
                    carry_out(next->write, with_settings, {gate->session_on_disk, gate->settings_on_disk}));
            }
            return outcomes;
        },
        [](const std::vector<SessionWriteOutcome>& outcomes) {
            for (const SessionWriteOutcome& outcome : outcomes)
                report(outcome);
        });
}

void AppShell::open_folder(std::filesystem::path path)
{
    // Must come before the next line, which moves the path away.
    tree_.set_root(path);
    live_settings().last_folder = std::move(path);
    sidebar_visible_ = true;
    side_panel_ = SidePanel::Explorer;
    // Also carries the new last_folder and the sidebar state, since a session write includes the
    // settings.
    save_session();
    notify();
}

// Returns the documents whose unsaved text could not be copied. They are held by QPointer because
// the list can outlast this call in a dialog, during which a tab may close.
std::vector<QPointer<DocumentView>> AppShell::write_pending_backups()
{
    std::vector<QPointer<DocumentView>> unkept;
    for (DocumentView* open : tabs_controller_.documents()) {
        TextDocument* text = open->text_document();
        if (!text)
            continue;
        TextDocument& document = *text;
        // A text not loaded yet has nothing of the file to copy, and a clean one matches what was
        // saved.
        if (document.file().large_text || document.not_loaded() || !document.is_dirty())
            continue;
        const auto written = document.keep_backup_now();
        report_write(WriteKind::Backup, written);
        if (!written)
            unkept.emplace_back(&document);
    }
    return unkept;
}

// True lets the window close. Backups are written in either case; with can_ask false, texts that
// could not be kept are left to prepare_to_quit, which tries to rescue them.
bool AppShell::may_close_window(bool can_ask)
{
    const auto unkept = write_pending_backups();
    if (unkept.empty() || unkept_text_released_ || !can_ask)
        return true;
    open_unkept_text_dialog(window_, *this, unkept);
    return false;
}

void AppShell::rescue_unkept_text(const std::vector<QPointer<DocumentView>>& unkept)
{
    for (const QPointer<DocumentView>& document : unkept) {
        // The document may have gone since the list was made.
        if (!document)
            continue;
        const std::string title = document->file().title();
        const TextDocument* text = document->text_document();
        const auto rescued =
            rescue_unsaved_text(document->file().backup_id, text ? text->editor_text() : std::string());
        if (rescued) {
            spdlog::warn("unsaved text of {} kept at {}", title, rescued->native());
            std::fprintf(
                stderr, "scrivlet: 「%s」的未保存内容无法写入备份，已存到 %s\n", title.c_str(), rescued->c_str());
            continue;
        }
        // Set if even one text is lost; the loop goes on to the remaining documents.
        lost_unsaved_text_ = true;
        const std::string reason = error_texts::text(rescued.error());
        spdlog::error("unsaved text of {} could not be kept: {}", title, reason);
        std::fprintf(stderr, "scrivlet: 「%s」的未保存内容无处可存，已丢失：%s\n", title.c_str(), reason.c_str());
    }
}

// Must run before restore_session, which reads copies by the same ids and would otherwise show the
// older text. Each result has either no text, when it is now in a backup, or the text itself, when
// that write failed.
std::vector<AppShell::TakenBack> AppShell::take_back_rescued_texts()
{
    std::vector<TakenBack> taken;
    for (const RescuedText& rescued : rescued_texts()) {
        auto text = read_profile_file(rescued.file);
        // The file is left where it is, so a later start can try it again.
        if (!text || !utf8::is_valid(*text))
            continue;
        TakenBack back{rescued.backup_id, rescued.file.parent_path(), std::nullopt};
        // Newer than any copy under the same id: that one was the last
        // backup that could still be written before the quit.
        if (write_backup(backups_dir(), rescued.backup_id, *text)) {
            std::error_code ignored;
            std::filesystem::remove(rescued.file, ignored);
        } else {
            back.text = std::move(*text);
        }
        taken.push_back(std::move(back));
    }
    return taken;
}

void AppShell::open_rescued_texts(const std::vector<TakenBack>& taken)
{
    if (taken.empty())
        return;
    // Asked afresh for each text, because the loop below adds tabs as it goes. It keeps a text
    // that the session already brought back from opening twice.
    const auto is_open = [this](const std::string& id) {
        const auto documents = tabs_controller_.documents();
        return std::any_of(documents.begin(), documents.end(),
            [&](const DocumentView* document) { return document->file().backup_id == id; });
    };
    std::vector<std::filesystem::path> folders;
    for (const TakenBack& back : taken) {
        if (std::find(folders.begin(), folders.end(), back.folder) == folders.end())
            folders.push_back(back.folder);
        const std::uint64_t number = tabs_controller_.tab_count() + 1;
        if (!back.text) {
            if (!is_open(back.backup_id))
                restore_entry(SessionDocument{std::nullopt, back.backup_id, ViewMode::Edit, true}, number);
            continue;
        }
        // Its file stays until a later start can put it in a backup.
        const bool id_free = !is_open(back.backup_id);
        // When the id is in use, none is passed, so that two tabs do not share one backup copy.
        push_tab(make_document(nullptr, back.text, ViewMode::Edit, number,
                     id_free ? std::optional(back.backup_id) : std::nullopt),
            false);
    }
    tabs_controller_.number_untitled_from_tabs();
    QStringList places;
    for (const auto& folder : folders)
        places.push_back(QString::fromStdString(folder.string()));
    kit::post_to_ui(this, [this, count = taken.size(), places = places.join(QStringLiteral("、"))] {
        notify_window(kit::NotificationKind::Warning,
            QStringLiteral("上次退出时有 %1 个文档的未保存内容无法写入备份，已从 %2 恢复").arg(count).arg(places));
    });
}

// The order matters: backups first, then a rescue for those that failed, then checkpoints, then
// the session that refers to them. The opening marks go last, so an end partway through leaves
// them in place.
void AppShell::prepare_to_quit()
{
    const auto unkept = write_pending_backups();
    // Nobody is asked at this point: a quit the user did not confirm keeps
    // what it can elsewhere.
    if (!unkept_text_released_)
        rescue_unkept_text(unkept);
    for (DocumentView* document : tabs_controller_.documents()) {
        if (auto* checkpoint = document->commands<CheckpointCommands>())
            checkpoint->flush_checkpoint();
    }
    write_session();
    // A clean end: nothing was left half opened.
    opening_marker_.clear();
    opening_keys_.clear();
}

void AppShell::restore_session(const Session& session)
{
    for (std::size_t i = 0; i < session.documents.size(); ++i)
        restore_entry(session.documents[i], i + 1);
    const std::size_t count = tabs_controller_.tab_count();
    // Without this, count - 1 below would wrap round to a huge index.
    if (count == 0)
        return;
    // Entries that could not be restored leave fewer tabs than were saved. With a saved index of 4
    // and three tabs, the smaller of 4 and 2 selects the last tab.
    tabs_controller_.show_tab(static_cast<std::size_t>(std::min<std::uint64_t>(session.active, count - 1)));
    tabs_controller_.number_untitled_from_tabs();
}

void AppShell::restore_entry(const SessionDocument& entry, std::uint64_t untitled_number)
{
    // Without a usable profile folder it comes back by its kind.
    if (entry.engine_editor && profile_override_dir("config")) {
        if (entry.path)
            open_engine_editor(*entry.path, false);
        return;
    }
    // The roads back, one of which the kind's row takes; tabs restored at
    // the start do not save the session.
    class Roads final : public KindRestoreHost {
    public:
        // Being local to a member function, the class may use the shell's private methods, so they
        // need not be opened to the document kinds.
        explicit Roads(AppShell& shell) : shell_(shell) {}
        void restore_text(const SessionDocument& entry, std::uint64_t untitled_number) override
        {
            shell_.restore_text_entry(entry, untitled_number);
        }
        void restore_large(const std::filesystem::path& path) override
        {
            shell_.open_document_async(path, true, false);
        }
        void restore_unread(const std::filesystem::path& path) override
        {
            shell_.push_tab(shell_.make_unread_document(path), false);
        }

    private:
        AppShell& shell_;
    };
    Roads roads(*this);
    document_kind_row(entry.kind).restore(roads, entry, untitled_number);
}

// Moves the backup copies of runs that have ended into this profile's folder and opens them.
// Entries without a copy are skipped, so files that had nothing unsaved do not reappear.
void AppShell::take_back_ended_runs()
{
    const auto open = [this](const std::string& id) {
        const auto documents = tabs_controller_.documents();
        return std::any_of(documents.begin(), documents.end(),
            [&](const DocumentView* document) { return document->file().backup_id == id; });
    };
    for (const EndedRun& run : ended_runs()) {
        const LoadedSession loaded = Session::load(run.session_file());
        // A session that cannot be read leaves its copies unknown: all stay.
        if (!loaded.session)
            continue;
        bool all_moved = true;
        for (const SessionDocument& entry : loaded.session->documents) {
            // Only unsaved text comes back; an entry already open was taken
            // back by a start that ended before it could remove the folder.
            const auto copy =
                entry.backup_id ? std::optional(backup_path(run.backups_folder(), *entry.backup_id)) : std::nullopt;
            if (!copy || open(*entry.backup_id) || !std::filesystem::exists(*copy))
                continue;
            // The copy is moved before its entry is restored, as read_backup looks for it at the
            // new place. The rename does not replace an existing copy; that counts as not moved.
            if (platform::create_private_folder(backups_dir())
                || !platform::rename_no_replace(*copy, backup_path(*entry.backup_id))) {
                all_moved = false;
                continue;
            }
            restore_entry(entry, tabs_controller_.tab_count() + 1);
        }
        // Only noted here: carry_out removes the folder once a session listing these documents is
        // saved. One copy left behind keeps the whole folder for a later start.
        if (all_moved)
            taken_back_runs_.push_back(run.folder);
    }
    tabs_controller_.number_untitled_from_tabs();
}

void AppShell::restore_text_entry(const SessionDocument& entry, std::uint64_t untitled_number)
{
    if (entry.path) {
        std::error_code error;
        const auto size = std::filesystem::file_size(*entry.path, error);
        if (!error && size > immediate_read_limit) {
            open_document_async(*entry.path, false, false);
            return;
        }
    }
    std::optional<std::string> backup = read_backup(entry.backup_id);
    std::optional<LoadedText> loaded;
    if (entry.path) {
        if (auto read = read_text_file(*entry.path))
            loaded = std::move(*read);
    }
    // With neither file nor copy there is nothing to show, so no tab is added.
    if (!loaded && !backup)
        return;
    // A copy equal to the file holds nothing unsaved, so the document opens from the file alone
    // and no backup id is handed on.
    if (loaded && backup && *backup == loaded->text)
        backup.reset();

    // The restored text lives only in that copy until the next edit writes
    // one: the document keeps its name so the copy is neither pruned nor lost.
    std::optional<std::string> backup_id = backup ? entry.backup_id : std::nullopt;
    auto document = make_document(
        loaded ? &*loaded : nullptr, std::move(backup), entry.mode, untitled_number, std::move(backup_id));
    push_tab(std::move(document), false);
}

} // namespace scrivlet
