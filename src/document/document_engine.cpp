// The document view's side of an engine-backed document: the large editor,
// dirty tracking by version and the recovery checkpoints.
#include "src/document/document_view.h"

#include "engine/recovery/recovery_point.h"
#include "src/document/large_editor/large_editor.h"
#include "src/document/large_editor/large_editor_widget.h"

#include <chrono>

namespace scrivlet {

namespace {

// Milliseconds between two runs of drain_recovery_statuses(), so a checkpoint's result shows about
// a tenth of a second after it arrives at the latest, unless the UI thread is busy.
constexpr int status_poll_ms = 100;
// Bounds the wait at quitting on a writer that cannot finish.
constexpr auto checkpoint_flush_limit = std::chrono::seconds(10);

} // namespace

// The recovery link of an engine-backed document: dropping it ends the
// checkpoint writer, which then releases the recovery lock.
struct EngineRecovery {
    // Carries the last accepted status text and the request counter that statuses are matched
    // against.
    engine::RecoveryHandle handle;
    engine::StatusReceiver statuses;
};

// Returns a reference, so the case without a recovery link needs a string that outlives the call;
// hence the static empty one.
const std::string& DocumentView::recovery_status() const
{
    static const std::string none;
    return recovery_ ? recovery_->handle.status : none;
}

// Puts the view into its waiting state before any text exists: not_loaded_ keeps the body on its
// loading line, opening_message_ supplies the words shown there, and save_refusal() turns saves
// down until install_large_editor() clears both.
void DocumentView::begin_engine_open(std::filesystem::path path)
{
    file_.path = std::move(path);
    file_.large_text = true;
    engine_backed_ = true;
    not_loaded_ = true;
    kind_ = DocumentKind::Large;
    opening_message_ = QStringLiteral("正在打开实验文档…");
}

// Ends the wait begun by begin_engine_open(). The editor, its widget and the recovery link are all
// in place before not_loaded_ drops, so the render that the closing notify() asks for finds a
// complete document.
void DocumentView::install_large_editor(engine::OpenedRecoveryPoint opened)
{
    opening_message_.reset();
    is_markdown_ = false;
    is_html_ = false;
    recovery_ = std::make_shared<EngineRecovery>(
        EngineRecovery{std::move(opened.handle), std::move(opened.statuses)});
    large_editor_ = std::make_shared<large_editor::LargeEditor>(std::move(opened.document), opened.replayed);
    // Changes replayed from a recovery point are not in the file yet, so such a document starts
    // out dirty. The field is set directly, without a DirtyChanged event; the Changed event below
    // covers it.
    dirty_ = opened.replayed;
    // This first call also starts the polling, since each run schedules the next; it needs
    // recovery_ to be set already.
    drain_recovery_statuses();
    connect(large_editor_.get(), &large_editor::LargeEditor::changed, this, [this] { on_large_editor_edited(); });
    large_editor_widget_ = new large_editor::LargeEditorWidget(large_editor_.get());
    not_loaded_ = false;
    events_.send({DocumentEvent::Kind::Changed, {}});
    notify();
}

// Leaves not_loaded_ alone, so the loading line stays and now shows `message`.
// recovery_incomplete_ makes save_refusal() refuse every later save with the recovery reason.
void DocumentView::fail_engine_open(const QString& message)
{
    opening_message_ = message;
    recovery_incomplete_ = true;
    events_.send({DocumentEvent::Kind::Changed, {}});
    notify();
}

// Posts the editor's present state to the checkpoint writer. A clean document posts an empty job
// at once, whatever `immediate` says; a dirty one posts a snapshot, which waits for a quiet spell
// unless `immediate` is set.
void DocumentView::queue_checkpoint(bool immediate)
{
    if (!large_editor_ || !recovery_)
        return;
    if (!large_editor_->is_dirty())
        engine::DeltaJobSlot::post(recovery_->handle, std::nullopt, engine::JobFlag::Now);
    else
        engine::DeltaJobSlot::post(recovery_->handle, large_editor_->snapshot(),
                                   immediate ? engine::JobFlag::Now : engine::JobFlag::AfterQuiet);
    events_.send({DocumentEvent::Kind::Changed, {}});
    notify();
}

bool DocumentView::run_large_editor_command(large_editor::LargeEditorCommand command)
{
    if (!large_editor_)
        return false;
    large_editor_->run_command(command);
    return true;
}

// Blocks the caller until the checkpoint posted here is answered, no status comes in the time
// left, or the limit runs out. It reads the same channel as drain_recovery_statuses(), so statuses
// taken here do not reach that method.
void DocumentView::flush_checkpoint()
{
    if (!large_editor_ || !recovery_)
        return;
    queue_checkpoint(true);
    // Read after the post, so that the answer awaited belongs to this job and not to an earlier
    // one.
    const std::uint64_t request = recovery_->handle.request_counter;
    const auto deadline = std::chrono::steady_clock::now() + checkpoint_flush_limit;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        // Waits for what is left of the one deadline, not for a fresh limit each time: if an older
        // request's status arrives after 4 seconds, the next wait lasts at most 6.
        const auto status = recovery_->statuses->receive_for(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
        if (!status)
            return;
        if (status->request == request) {
            recovery_->handle.status = std::move(status->text);
            return;
        }
    }
}

// Posts the same empty job a clean document does, and does not wait for a status as
// flush_checkpoint() does.
void DocumentView::stop_checkpoint()
{
    if (recovery_)
        engine::DeltaJobSlot::post(recovery_->handle, std::nullopt, engine::JobFlag::Now);
}

// queue_checkpoint() asks the editor itself whether it is dirty, so it does not depend on dirty_,
// which is brought up to date after it.
void DocumentView::on_large_editor_edited()
{
    queue_checkpoint(false);
    set_dirty(large_editor_->is_dirty());
    notify();
}

// Success means the background save has started, not that the file is written, so dirty_ stays as
// it is. Needs an installed large editor.
tl::expected<void, QString> DocumentView::start_large_editor_save()
{
    auto started = large_editor_->start_background_save();
    if (!started)
        return tl::unexpected(QString::fromStdString(started.error()));
    return {};
}

tl::expected<void, QString> DocumentView::large_editor_save_as(const std::filesystem::path& path)
{
    auto saved = large_editor_->save_as(path);
    if (!saved)
        return tl::unexpected(QString::fromStdString(saved.error()));
    return {};
}

// Takes all waiting statuses without blocking, keeps the text of those that answer the latest
// request, and schedules itself again. Without a recovery link it returns before rescheduling,
// which ends the polling.
void DocumentView::drain_recovery_statuses()
{
    if (!recovery_)
        return;
    bool changed = false;
    while (auto status = recovery_->statuses->try_receive()) {
        // An answer to an older request says nothing about the newest state, so it must not
        // replace the status shown.
        if (status->request != recovery_->handle.request_counter)
            continue;
        recovery_->handle.status = std::move(status->text);
        changed = true;
    }
    // One event and one render for the whole batch, and none when nothing was accepted.
    if (changed) {
        events_.send({DocumentEvent::Kind::Changed, {}});
        notify();
    }
    recovery_status_task_ = kit::run_after(this, status_poll_ms, [this] { drain_recovery_statuses(); });
}

} // namespace scrivlet
