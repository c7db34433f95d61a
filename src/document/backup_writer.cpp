#include "src/document/backup_writer.h"

#include "src/document/write_failures.h"
#include "src/io/file/write_text_file.h"
#include "src/util/backup_timing.h"
#include "src/util/profile_dirs.h"

#include <QPointer>

#include <mutex>
#include <utility>

namespace scrivlet {
namespace {

constexpr int backup_delay_ms = static_cast<int>(backup_timing::text_document_delay.count());

struct WriteOutcome {
    TextSnapshot text;
    std::optional<platform::FileStatus> autosaved; // the file as the autosave wrote it
};

} // namespace

struct BackupWriter::Gate {
    std::mutex mutex;
    std::uint64_t carried_out = 0;
    // What the last write put on the disk, while it is known to be there.
    struct Copy {
        std::filesystem::path folder;
        std::string backup_id;
        TextSnapshot text;
    };
    std::optional<Copy> on_disk;
    // The file as the last autosave wrote it, until a save takes it up.
    std::optional<platform::FileStatus> autosaved;
};

BackupWriter::BackupWriter(QObject* owner, std::filesystem::path folder)
    : owner_(owner),
      folder_(std::move(folder)),
      gate_(std::make_shared<Gate>())
{
}

BackupWriter::~BackupWriter()
{
    settle();
}

void BackupWriter::schedule(std::function<void()> pass)
{
    pass_slot_.replace(kit::run_after(owner_, backup_delay_ms, std::move(pass)));
}

void BackupWriter::write(TextSnapshot text, const std::string& backup_id, std::optional<AutosaveTarget> autosave,
    std::function<void(TextSnapshot, platform::FileStatus)> autosaved)
{
    // The text is put in one piece there, not here.
    auto work = [text = std::move(text), folder = folder_, backup_id, autosave = std::move(autosave), gate = gate_,
                    ticket = ++tickets_, guard = QPointer<QObject>(owner_)](const std::stop_token& stop) {
        // Under the gate a save or discard either waits for this write or
        // finds it cancelled; a late write can never bring back an old copy.
        const std::lock_guard lock(gate->mutex);
        WriteOutcome outcome;
        if (stop.stop_requested() || ticket < gate->carried_out)
            return outcome;
        gate->carried_out = ticket;
        const std::string flat = text.flatten();
        const auto backup = write_backup(folder, backup_id, flat);
        gate->on_disk.reset();
        if (backup)
            gate->on_disk = Gate::Copy{folder, backup_id, text};
        std::optional<tl::expected<void, WriteError>> autosave_write;
        if (autosave) {
            // A file another program changed is never autosaved over; the
            // backup keeps the text until the user saves and chooses. An
            // earlier autosave's file may not have reached the document yet.
            const auto seen = gate->autosaved ? gate->autosaved : autosave->seen;
            const auto saved = write_text_file(autosave->path, flat, autosave->encoding, autosave->crlf, seen);
            autosave_write = saved ? tl::expected<void, WriteError>() : tl::unexpected(saved.error());
            if (saved) {
                remove_backup(folder, backup_id);
                gate->on_disk.reset();
                gate->autosaved = saved->version;
                outcome.autosaved = saved->version;
            }
        }
        // A write carried out is reported even when a newer pass replaced
        // this one before its result came back: a success dropped there
        // would leave the failure that follows it unshown.
        kit::post_to_ui(guard, [backup, autosave_write] {
            report_write(WriteKind::Backup, backup);
            if (autosave_write)
                report_write(WriteKind::Autosave, *autosave_write);
        });
        outcome.text = text;
        return outcome;
    };
    write_slot_.replace(
        kit::run_in_background(owner_, std::move(work), [autosaved = std::move(autosaved)](WriteOutcome outcome) {
            if (outcome.autosaved)
                autosaved(std::move(outcome.text), *outcome.autosaved);
        }));
}

void BackupWriter::settle()
{
    pass_slot_.clear();
    write_slot_.clear();
    // Waits for a write already under way; later ones see the cancellation.
    const std::lock_guard lock(gate_->mutex);
}

std::optional<platform::FileStatus> BackupWriter::take_autosaved_version()
{
    const std::lock_guard lock(gate_->mutex);
    return std::exchange(gate_->autosaved, std::nullopt);
}

void BackupWriter::discard(const std::string& backup_id)
{
    settle();
    const std::lock_guard lock(gate_->mutex);
    gate_->carried_out = ++tickets_;
    remove_backup(folder_, backup_id);
    gate_->on_disk.reset();
}

void BackupWriter::discard_later(const std::string& backup_id)
{
    pass_slot_.clear();
    write_slot_.clear();
    kit::spawn_in_background(
        owner_,
        [folder = folder_, backup_id, gate = gate_, ticket = ++tickets_](const std::stop_token&) {
            const std::lock_guard lock(gate->mutex);
            if (ticket < gate->carried_out)
                return false;
            gate->carried_out = ticket;
            remove_backup(folder, backup_id);
            gate->on_disk.reset();
            return true;
        },
        [](bool) {});
}

tl::expected<void, WriteError> BackupWriter::keep_now(const std::string& backup_id, std::string text, TextSnapshot held)
{
    const std::lock_guard lock(gate_->mutex);
    gate_->carried_out = ++tickets_;
    const auto& on_disk = gate_->on_disk;
    if (on_disk && on_disk->folder == folder_ && on_disk->backup_id == backup_id && on_disk->text == text)
        return {};
    gate_->on_disk.reset();
    auto written = write_backup(folder_, backup_id, text);
    if (written) {
        if (!(held == text))
            held = TextSnapshot(std::move(text));
        gate_->on_disk = Gate::Copy{folder_, backup_id, std::move(held)};
    }
    return written;
}

} // namespace scrivlet
