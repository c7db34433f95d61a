/*
 * Keeps a document whose text lives in the engine in one of three states: waiting for the open,
 * open, or failed. install_large_editor() fills opened_ and fail_engine_open() records the
 * failure; commands and saves test opened_ first. Once open, the editor's changed signal leads to
 * queue_checkpoint(), which posts a snapshot to the checkpoint writer. The writer's answers carry
 * a request number and are read by a repeating poll, or by flush_checkpoint() while it waits.
 * Saving is handed to the large editor.
 */
#include "src/document/engine_editor_document.h"

#include "engine/recovery/recovery_point.h"
#include "src/document/error_texts/error_texts.h"
#include "src/document/large_editor/large_editor.h"
#include "src/document/large_editor/large_editor_widget.h"

#include <chrono>

namespace scrivlet {

namespace {

// The writer's answers are polled for, so a finished checkpoint shows in the status bar up to
// about this much later.
constexpr int status_poll_ms = 100;
// Bounds the wait at quitting on a writer that cannot finish.
constexpr auto checkpoint_flush_limit = std::chrono::seconds(10);

} // namespace

// The open engine document: its editor and its recovery link. Dropping the
// link ends the checkpoint writer, which then releases the recovery lock.
struct EngineEditorDocument::Opened {
    std::shared_ptr<large_editor::LargeEditor> editor;
    engine::RecoveryHandle handle;
    engine::StatusReceiver statuses;
    // Turns null by itself when the widget is destroyed, so large_editor_widget() then returns
    // none instead of a dangling pointer.
    QPointer<QWidget> widget;
};

EngineEditorDocument::EngineEditorDocument(const DocumentSource& source, std::filesystem::path path, QObject* parent)
    : DocumentView(source, parent)
{
    file_.path = std::move(path);
    file_.large_text = true;
    // Cleared only by install_large_editor(); after a failed open it stays set.
    set_not_loaded(true);
    opening_message_ = QStringLiteral("正在打开实验文档…");
}

// Defined here because unique_ptr needs the complete Opened to delete it, and the header only
// declares that type.
EngineEditorDocument::~EngineEditorDocument() = default;

bool EngineEditorDocument::composing() const
{
    const large_editor::LargeEditor* editor = large_editor();
    return editor && editor->session().composition().active();
}

large_editor::LargeEditor* EngineEditorDocument::large_editor() const
{
    return opened_ ? opened_->editor.get() : nullptr;
}

QWidget* EngineEditorDocument::large_editor_widget() const
{
    return opened_ ? opened_->widget.data() : nullptr;
}

QWidget* EngineEditorDocument::focus_widget() const
{
    return large_editor_widget();
}

std::string EngineEditorDocument::recovery_status() const
{
    return opened_ ? error_texts::text(opened_->handle.status) : std::string();
}

// Moves the waiting document to the open state. opened_ must be filled before the statuses are
// drained and the signal is connected, since both dereference it untested.
void EngineEditorDocument::install_large_editor(engine::OpenedRecoveryPoint opened)
{
    opening_message_.reset();
    is_markdown_ = false;
    is_html_ = false;
    auto editor = std::make_shared<large_editor::LargeEditor>(std::move(opened.document), opened.replayed);
    // Takes the raw pointer before `editor` is moved from below; the move leaves the object where
    // it is, so the pointer stays good.
    auto* widget = new large_editor::LargeEditorWidget(editor.get());
    opened_ = std::make_unique<Opened>(
        Opened{std::move(editor), std::move(opened.handle), std::move(opened.statuses), widget});
    // Replayed differences are in the text but not yet in the file, so such a document opens
    // dirty.
    dirty_ = opened.replayed;
    // Reads what already waits and starts the repeating poll.
    drain_recovery_statuses();
    connect(opened_->editor.get(), &large_editor::LargeEditor::changed, this, [this] { on_large_editor_edited(); });
    set_not_loaded(false);
    events_.send({DocumentEvent::Kind::Changed, {}});
    notify();
}

void EngineEditorDocument::fail_engine_open(const QString& message)
{
    opening_message_ = message;
    recovery_incomplete_ = true;
    events_.send({DocumentEvent::Kind::Changed, {}});
    notify();
}

void EngineEditorDocument::queue_checkpoint(bool immediate)
{
    if (!opened_)
        return;
    // Text equal to the file is posted without a snapshot and at once, whatever `immediate` says;
    // only dirty text can wait for a quiet moment.
    if (!opened_->editor->session().text().is_dirty())
        engine::DeltaJobSlot::post(opened_->handle, std::nullopt, engine::JobFlag::Now);
    else
        engine::DeltaJobSlot::post(opened_->handle, opened_->editor->session().text().document().snapshot(),
            immediate ? engine::JobFlag::Now : engine::JobFlag::AfterQuiet);
    // The redraw first: the window, which the change event then asks for
    // too, renders once for both instead of once each (after every key).
    notify();
    events_.send({DocumentEvent::Kind::Changed, {}});
}

void EngineEditorDocument::flush_checkpoint()
{
    if (!opened_)
        return;
    queue_checkpoint(true);
    // Read after the post, so the loop waits for the answer to this request and passes over
    // answers to earlier ones.
    const std::uint64_t request = opened_->handle.request_counter;
    const auto deadline = std::chrono::steady_clock::now() + checkpoint_flush_limit;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        // Waits only for the time left: if an older answer arrives after 3 of the 10 seconds, the
        // next wait lasts at most 7.
        auto status =
            opened_->statuses->receive_for(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
        // Nothing came, so the last known status stays in place.
        if (!status)
            return;
        if (status->request == request) {
            opened_->handle.status = std::move(status->note);
            return;
        }
    }
}

// Unlike queue_checkpoint(), posts no snapshot even while the text is dirty, and sends no event.
void EngineEditorDocument::stop_checkpoint()
{
    if (opened_)
        engine::DeltaJobSlot::post(opened_->handle, std::nullopt, engine::JobFlag::Now);
}

bool EngineEditorDocument::run_in_editor(large_editor::LargeEditorCommand command)
{
    if (!opened_)
        return false;
    // The commands below drop the result of this method, so before the document is open they do
    // nothing.
    opened_->editor->bulk().run_command(command);
    return true;
}

void EngineEditorDocument::open_search()
{
    run_in_editor(large_editor::LargeEditorCommand::Search);
}

void EngineEditorDocument::open_replace()
{
    run_in_editor(large_editor::LargeEditorCommand::Replace);
}

void EngineEditorDocument::sort_lines()
{
    run_in_editor(large_editor::LargeEditorCommand::SortLines);
}

void EngineEditorDocument::dedup_lines()
{
    run_in_editor(large_editor::LargeEditorCommand::DedupLines);
}

std::optional<BackgroundSaveEnd> EngineEditorDocument::background_save_end() const
{
    if (!opened_ || opened_->editor->saving())
        return std::nullopt;
    const auto& message = opened_->editor->editor_message();
    // `saved` follows the dirty flag, not the save's own result, so text that is still dirty when
    // the save ends counts as unsaved. An open document with no save running gets an answer too,
    // even if none was started; ask only after save() returned Started.
    return BackgroundSaveEnd{!opened_->editor->session().text().is_dirty(),
        message ? std::optional(QString::fromStdString(*message)) : std::nullopt};
}

StatusTexts EngineEditorDocument::status_texts() const
{
    StatusTexts texts;
    // Tested first because a failed open sets the opening message as well, and would otherwise
    // read as not ready.
    if (recovery_incomplete_) {
        texts.right = "实验编辑 · 恢复失败";
    } else if (opening_message_) {
        texts.right = "实验编辑 · 未就绪";
    } else if (opened_) {
        texts.left = recovery_status();
        texts.right = "实验编辑 · " + saved_text(*this);
    } else {
        return DocumentView::status_texts();
    }
    return texts;
}

// Needs no test of opened_, since the signal comes from the editor it holds.
void EngineEditorDocument::on_large_editor_edited()
{
    queue_checkpoint(false);
    set_dirty(opened_->editor->session().text().is_dirty());
    notify();
}

SaveOutcome EngineEditorDocument::save()
{
    if (!opened_)
        return DocumentView::save();
    // Only a save that cannot start fails here; how a started one ends is told by
    // background_save_end().
    auto started = opened_->editor->start_background_save();
    if (!started)
        return SaveOutcome::failed(QString::fromStdString(started.error()));
    return SaveOutcome::started();
}

tl::expected<void, QString> EngineEditorDocument::save_to(const std::filesystem::path& path)
{
    if (!opened_)
        return DocumentView::save_to(path);
    // Unlike save(), the result is known on return. The document's own path is not changed here.
    auto saved = opened_->editor->save_as(path);
    if (!saved)
        return tl::unexpected(QString::fromStdString(saved.error()));
    return {};
}

void EngineEditorDocument::drain_recovery_statuses()
{
    bool changed = false;
    while (auto status = opened_->statuses->try_receive()) {
        // With requests 4 and 5 posted, the answer to 4 is dropped, so the status never speaks for
        // an older text.
        if (status->request != opened_->handle.request_counter)
            continue;
        opened_->handle.status = std::move(status->note);
        changed = true;
    }
    if (changed) {
        events_.send({DocumentEvent::Kind::Changed, {}});
        notify();
    }
    // Each round arms the next one, after the queue has been emptied.
    recovery_status_task_ = kit::run_after(this, status_poll_ms, [this] { drain_recovery_statuses(); });
}

} // namespace scrivlet
