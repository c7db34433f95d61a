// Background save (snapshot written off the UI thread, published on it) and save-as.
#include "src/document/large_editor/large_editor.h"

#include "engine/errors.h"
#include "engine/storage/streamed_save.h"
#include "src/document/error_texts/error_texts.h"
#include "src/document/save_refusals.h"
#include "src/kit/executor.h"
#include "src/platform/durable_file.h"

namespace scrivlet::large_editor {

// The one message of a save job: the version taken with the snapshot and the
// written temporary file, or the engine's error.
struct LargeEditor::SaveResult {
    std::uint64_t version = 0;
    tl::expected<engine::PreparedSave, engine::EngineError> prepared;
};

// Refuses while text is being composed or another save runs. Otherwise it returns as soon as the
// task is started, so success here does not mean the file is written; later errors reach the user
// through editor_message_.
Status LargeEditor::start_background_save()
{
    if (session_.composition().active())
        return tl::unexpected(std::string(composing_save_refusal));
    if (saving_)
        return tl::unexpected(std::string("正在保存，请稍候"));
    auto snapshot = std::make_shared<engine::EngineDocument>(session_.text().document().snapshot());
    // Read together with the snapshot and carried through the task, because the user can go on
    // typing while the file is written and only this version may be marked as saved.
    const std::uint64_t version = session_.text().version();
    saving_ = true;
    clear_message();
    notify();
    // The task holds the snapshot through its own shared pointer and reads nothing from the
    // editor; only the closing callback touches members.
    kit::spawn_in_background(
        this,
        [snapshot, version](const std::stop_token&) {
            return std::make_shared<SaveResult>(SaveResult{version, engine::write_in_place_save(*snapshot)});
        },
        [this](std::shared_ptr<SaveResult> result) { finish_background_save(std::move(result)); });
    return {};
}

void LargeEditor::finish_background_save(std::shared_ptr<SaveResult> result)
{
    // Cleared before the outcome is known, so a failed save can be started again.
    saving_ = false;
    // A failed write skips publishing and passes its error on, so the check below covers both
    // steps.
    tl::expected<void, engine::EngineError> published = result->prepared
        ? engine::publish_in_place_save(session_.text().document(), *result->prepared)
        : tl::expected<void, engine::EngineError>(tl::unexpected(result->prepared.error()));
    if (published) {
        session_.text().mark_saved(result->version);
        clear_message();
    } else {
        editor_message_ = "保存失败：" + error_texts::text(published.error());
    }
    result.reset();
    emit changed();
    notify();
}

Status LargeEditor::save_as(const std::filesystem::path& target)
{
    if (session_.composition().active())
        return tl::unexpected(std::string(composing_save_refusal));
    // On failure the earlier message stays and the caller gets the new error.
    if (auto saved = in_words(session_.text().save_copy(target)); !saved)
        return saved;
    clear_message();
    notify();
    return {};
}

} // namespace scrivlet::large_editor
